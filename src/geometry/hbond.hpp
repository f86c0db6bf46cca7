#pragma once
// Backbone geometry and hydrogen bonds: everything a user of the module needs.

#include "geometry/bond_lines.hpp"
#include "geometry/hydrogen.hpp"
#include "geometry/search.hpp"
#include "geometry/vector.hpp"
