#pragma once
// A file of the layer check's own test: the loader layer must not include the collection.
#include "collection/U_VelkFileList.h"
