#pragma once
// libgcrypt wants one initialisation per process before its first use; every user of it
// in the program calls this first.
void InitGcrypt();
