#pragma once
// Structure records and PDB input and output: everything a user of the module needs.

#include <quelltor/structure/alt_locs.hpp>
#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/pdb_reader.hpp>
#include <quelltor/structure/pdb_record.hpp>
#include <quelltor/structure/pdb_writer.hpp>
#include <quelltor/structure/res_unit.hpp>
