#pragma once
// Placing the backbone amide hydrogens.

#include <vector>

#include <quelltor/structure/res_unit.hpp>

namespace quelltor {

/// Places the amide hydrogen of a residue from the previous residue's C and
/// the residue's own N and CA: 1 length unit from N on the bisector of the
/// C-N-CA angle, pointing away from both. Overwrites elements 0-2 of
/// `hydrogen`, which must hold three. Coinciding or collinear inputs give NaN.
/// Returns 1.
int pl_h(const std::vector<float>& previous_c, const std::vector<float>& n,
         const std::vector<float>& ca, std::vector<float>& hydrogen);

/// pl_h on arrays of three floats, the result into `hydrogen[0..2]`: the
/// same bits. What the frames of a trajectory place their hydrogens with.
void PlaceHydrogen(const float* previous_c, const float* n, const float* ca, float* hydrogen);

/// PlaceHydrogen where `previous_c` lies at most `longest` from `n` (a
/// peptide bond); false, and `hydrogen` untouched, where it does not.
bool PlaceBondedHydrogen(const float* previous_c, const float* n, const float* ca, float longest,
                         float* hydrogen);

/// Appends one hydrogen for every pair of consecutive residues (i, i + 1),
/// taking atoms by position: C is atom 2 of residue i, N and CA atoms 0 and 1
/// of residue i + 1. When the atom list ends before that CA, entry i falls
/// back to a copy of residue i's first atom. Returns 1. Large structures are
/// placed on worker threads, as many as QUELLTOR_THREADS asks for (a number
/// from 1 up; else one per processor, at most 8); the list is the same.
int plus_h(const AtomList& atoms, const ResidueStarts& starts, HydrogenList& hydrogens);

/// plus_h on `threads` threads: 0 for one per processor, at most 8; 1 on the
/// calling thread alone. (A name of its own, so that plus_h stays one
/// function whose address can be taken.)
void PlaceHydrogens(const AtomList& atoms, const ResidueStarts& starts, HydrogenList& hydrogens,
                    unsigned threads);

}  // namespace quelltor
