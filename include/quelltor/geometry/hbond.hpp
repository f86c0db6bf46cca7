#pragma once
// Backbone geometry and hydrogen bonds: everything a user of the module needs.

#include <quelltor/geometry/annotated_bond.hpp>
#include <quelltor/geometry/bond_lines.hpp>
#include <quelltor/geometry/frame_search.hpp>
#include <quelltor/geometry/hydrogen.hpp>
#include <quelltor/geometry/search.hpp>
#include <quelltor/geometry/topology.hpp>
#include <quelltor/geometry/vector.hpp>
