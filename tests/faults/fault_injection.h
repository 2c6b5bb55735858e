// How the stand-in commits its fault inside tovin itself: a handler at tovin's fault points that
// changes, skips or adds to the one step the fault is about. Everything else is tovin's own code.
#ifndef TESTS_FAULTS_FAULT_INJECTION_H_
#define TESTS_FAULTS_FAULT_INJECTION_H_

#include "tests/faults/fault.h"

namespace faults {

// Installs the handler for `fault`, reading the home, plugin root and running version as tovin
// does. Call once, before tovin runs.
void inject_into_tovin(Fault fault);

}  // namespace faults

#endif  // TESTS_FAULTS_FAULT_INJECTION_H_
