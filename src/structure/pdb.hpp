#pragma once
// Structure records and PDB input and output: everything a user of the module needs.

#include "structure/pdb_reader.hpp"
#include "structure/pdb_record.hpp"
#include "structure/pdb_writer.hpp"
#include "structure/res_unit.hpp"
