#pragma once
// A file of the layer check's own test: the collection must not include the session above it.
#include "session/U_TokenStoreKeeper.h"
