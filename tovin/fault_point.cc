/*
 * Holds one process-wide handler pointer, which set_fault_point_handler replaces and
 * reach_fault_point consults, answering kProceed while it is null.
 */
#include "tovin/fault_point.h"

namespace tovin {
namespace {

FaultPointHandler installed_handler = nullptr;

}  // namespace

void set_fault_point_handler(FaultPointHandler handler) {
  installed_handler = handler;
}

FaultAction reach_fault_point(std::string_view point, FaultSubject subject) {
  if (installed_handler == nullptr) {
    return FaultAction::kProceed;
  }
  return installed_handler(point, subject);
}

}  // namespace tovin
