#include <quoncore/ext.h>
#include <quoncore/unicode.h>

extern "C" QUON_API int QUONCodePageCount(void) { return QUON_CODEPAGE_COUNT; }
