// The collection's piece that the image loader completes. Until it is there, the list
// works without it: nothing is displayed.
#include "collection/U_VelkFileList.h"

void TVelkFileList::DisplayCurrent(bool) {}
