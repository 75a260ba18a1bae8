/** @file
 * dizarev: compact, self-describing, type-checked archives of typed values.
 *
 * The umbrella header: include it to have every family. */
#ifndef DIZAREV_H
#define DIZAREV_H

#include "dizarev_types.h"
#include "dizarev_object_save.h"
#include "dizarev_object_load.h"
#include "dizarev_archive_save.h"
#include "dizarev_archive_load.h"
#include "dizarev_archive_file_load.h"
#include "dizarev_archive_file_save.h"
#include "dizarev_rect_mode.h"
#include "dizarev_registry.h"

#endif /* DIZAREV_H */
