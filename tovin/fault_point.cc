#include "tovin/fault_point.h"

namespace tovin {
namespace {

FaultPointHandler installed_handler = nullptr;

}  // namespace

void set_fault_point_handler(FaultPointHandler handler) {
  installed_handler = handler;
}

void fault_point(std::string_view point) {
  if (installed_handler != nullptr) {
    installed_handler(point);
  }
}

}  // namespace tovin
