#include <quoncore/info.h>

// Dual-head models and models of five slots or more lay out their system
// RAID themselves. Both parts remember their own answers.
extern "C" QUON_API int QLIBCSupportSysRaidCustomization(void) {
  if (QLIBCSupportDualhead() == 1) return 1;
  return QLIBCMaxDiskGet() > 4 ? 1 : 0;
}
