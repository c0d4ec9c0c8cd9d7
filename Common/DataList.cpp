// TDataList is a class template; everything lives in DataList.h. This unit
// keeps the header compiling on its own.
#include "DataList.h"
