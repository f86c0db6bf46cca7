#pragma once
// Reading the atoms of a PDBx/mmCIF file: the _atom_site loop of its first
// data block.

#include <cstddef>
#include <cstdint>
#include <string>

#include <quelltor/structure/alt_locs.hpp>
#include <quelltor/structure/pdb_reader.hpp>
#include <quelltor/structure/res_unit.hpp>

#include "chunked/read_plan.hpp"
#include "formats/mmcif/cif_tokenizer.hpp"
#include "input/byte_source.hpp"
#include "input/read_at.hpp"

namespace quelltor {

/// Reads the rows of the first data block's _atom_site loop whose group_PDB
/// is ATOM, in file order, into `atoms` and `starts` (grouped into residues
/// as the PDB reader groups them), from the current position of `source`,
/// which lies on line `first_line`. Without a group_PDB column a row counts
/// as ATOM when it holds a standard residue (IsStandardResidue, by
/// label_comp_id, else auth_comp_id) of a polymer: an entity that the
/// _entity category before the loop types as polymer, or any entity when
/// that category gives no types or the row names none. Reading stops at the
/// end of that loop. On read_failed, `detail` (when given) receives the
/// reason, or stays empty for a failed read of the file itself; the rows
/// completed before the fault are kept (without group_PDB, when the values
/// have slipped, only those sure to be read from their own columns).
/// `starts` always gets at least one entry. When `models` is given it
/// receives each atom's pdbx_PDB_model_num (1 without that column or for a
/// null), and when `alt_locs` is given, it receives the label_alt_id of
/// every atom that has one. Prints nothing.
ReadStatus ReadCifAtoms(ByteSource& source, std::size_t first_line, AtomList& atoms,
                        ResidueStarts& starts, std::string* detail = nullptr,
                        std::size_t block = CifTokenizer::kDefaultBlock,
                        ModelRuns* models = nullptr, AltLocs* alt_locs = nullptr);

/// ReadCifAtoms as `plan` says: in order on the calling thread, or with the
/// rows of the _atom_site loop on worker threads, at offsets (ReadCifText on
/// the file from its start) or in chunks cut from the text as it comes out
/// of `source`, a stream; there the bytes from where the chunks leave the
/// rows on go back to `source`, and the read goes on in order from there.
ReadStatus ReadCif(ByteSource& source, std::size_t first_line, const ReadPlan& plan,
                   AtomList& atoms, ResidueStarts& starts, std::string* detail = nullptr,
                   ModelRuns* models = nullptr, std::size_t block = CifTokenizer::kDefaultBlock,
                   AltLocs* alt_locs = nullptr);

/// ReadCifAtoms on the mmCIF text behind `read`, `size` bytes, from its
/// start (line 1), with the same lists, status and detail, where a read that
/// fails ends the input as a failed read of the file. Where `plan` has more
/// than one thread, from a row of the _atom_site loop on where the bytes
/// left are worth chunks (ReadPlan::worth_chunks), the rows that stand on
/// lines of their own are read on worker threads (ReadCifChunks), and the
/// read goes on in order from the first line they leave; after that, again
/// once a chunk's length has been read in order.
ReadStatus ReadCifText(const ReadAt& read, std::uint64_t size, const ReadPlan& plan,
                       AtomList& atoms, ResidueStarts& starts, std::string* detail = nullptr,
                       ModelRuns* models = nullptr, std::size_t block = CifTokenizer::kDefaultBlock,
                       AltLocs* alt_locs = nullptr);

}  // namespace quelltor
