/* libquoncore: the whole C interface; <quoncore/ext.h> holds the extensions. */
#ifndef QUONCORE_H
#define QUONCORE_H

#include <quoncore/common.h>
#include <quoncore/error.h>
#include <quoncore/str.h>
#include <quoncore/file.h>
#include <quoncore/container.h>
#include <quoncore/unicode.h>
#include <quoncore/proc.h>
#include <quoncore/store.h>
#include <quoncore/info.h>
#include <quoncore/sem.h>
#include <quoncore/crypt.h>
#include <quoncore/ext.h>

#endif
