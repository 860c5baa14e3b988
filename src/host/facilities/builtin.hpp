#pragma once
// The facilities that every application of the host has, before those that the program
// registers: app, event, image, path, resources, web view and window.
#include <memory>
#include <vector>

#include "host/facility.hpp"

namespace mivra::host::facilities {

std::vector<std::unique_ptr<Facility>> builtin_facilities();

}  // namespace mivra::host::facilities
