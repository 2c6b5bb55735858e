// Everything a test executable needs from the harness.
#ifndef HARNESS_HARNESS_H_
#define HARNESS_HARNESS_H_

#include "harness/check.h"
#include "harness/debug_form.h"
#include "harness/process_lock.h"
#include "harness/run.h"
#include "harness/test_case.h"

#endif  // HARNESS_HARNESS_H_
