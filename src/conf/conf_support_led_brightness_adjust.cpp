/*
 * Evaluates support_led_brightness_adjustment on first use and repeats that answer until the
 * process ends.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::OnceAnswer gAnswer;
}

extern "C" QUON_API int QLIBCSupportLEDBrightnessAdjust(void) { return quon::once_switch(gAnswer, "support_led_brightness_adjustment"); }
