#pragma once
// Quelltor: the whole public library, structure input and output and the
// backbone hydrogen-bond search.

#include <quelltor/analysis.hpp>
#include <quelltor/geometry/hbond.hpp>
#include <quelltor/structure/pdb.hpp>
#include <quelltor/threads.hpp>
