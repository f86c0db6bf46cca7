#include "bond_table.hpp"

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <quelltor/geometry/search.hpp>
#include <quelltor/threads.hpp>

#include "text_fields.hpp"

namespace quelltor::python {

namespace {

// Fewer items than these per thread are not worth a thread.
constexpr std::size_t kRowsPerThread = 8192;
constexpr std::size_t kAtomsPerThread = 65536;

// fn(begin, end) over [0, count) in up to `threads` parts of at least
// `least` items each, the first on the calling thread; fn(part, begin, end)
// gets its part's number too.
template <class Fn>
void InParts(std::size_t count, std::size_t least, unsigned threads, Fn fn) {
  const std::size_t parts = std::max<std::size_t>(
      1, std::min<std::size_t>(threads, count / std::max<std::size_t>(least, 1)));
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  std::size_t started = 1;  // part 0 is the calling thread's
  try {
    for (; started < parts; ++started)
      workers.emplace_back(fn, started, count * started / parts, count * (started + 1) / parts);
  } catch (const std::system_error&) {
    // No thread to be had: the calling thread takes the parts left over,
    // rather than the started threads ending the process when unwound.
  }
  fn(std::size_t{0}, std::size_t{0}, count / parts);
  for (std::size_t p = started; p < parts; ++p) fn(p, count * p / parts, count * (p + 1) / parts);
  for (std::thread& worker : workers) worker.join();
}

}  // namespace

unsigned WorkThreads(unsigned threads) { return ThreadsUpTo(threads, kMostSearchThreads); }

NameWidths LongestNames(const AtomList& atoms, unsigned threads) {
  // A pass over a million records takes milliseconds: shared out as well.
  std::vector<NameWidths> parts(threads, NameWidths{1, 1});
  InParts(atoms.size(), kAtomsPerThread, threads,
          [&](std::size_t part, std::size_t begin, std::size_t end) {
            NameWidths& widths = parts[part];
            for (std::size_t k = begin; k < end; ++k) {
              widths.res = std::max(widths.res, atoms[k].resName.size());
              widths.atom = std::max(widths.atom, atoms[k].atomName.size());
            }
          });
  NameWidths widths{1, 1};
  for (const NameWidths& part : parts) {
    widths.res = std::max(widths.res, part.res);
    widths.atom = std::max(widths.atom, part.atom);
  }
  return widths;
}

namespace {

// Where the seven fields of the donor or of the acceptor lie in a row.
struct AtomFields {
  std::size_t residue, model, chain, seq, icode, res, atom;
};

// Where each field of a row lies, read from the dtype numpy built.
struct RowLayout {
  AtomFields donor, acceptor;
  std::size_t h_o, n_o, angle, energy;
  std::size_t res_width, atom_width;
};

template <class T>
void Put(char* row, std::size_t offset, T value) {
  std::memcpy(row + offset, &value, sizeof value);
}

void FillAtom(char* row, const AtomFields& at, const RowLayout& layout, std::int32_t residue,
              std::int32_t model, const ResUnit& atom) {
  Put<std::int32_t>(row, at.residue, residue);
  Put<std::int32_t>(row, at.model, model);
  WriteCharacter(row + at.chain, atom.chainID);
  Put<std::int32_t>(row, at.seq, atom.resSeq);
  WriteCharacter(row + at.icode, atom.iCode);
  WriteText(row + at.res, layout.res_width, atom.resName);
  WriteText(row + at.atom, layout.atom_width, atom.atomName);
}

void FillRow(char* row, const RowLayout& at, const AnnotatedBond& b) {
  FillAtom(row, at.donor, at, b.bond.donor, b.donor_model, *b.donor_atom);
  FillAtom(row, at.acceptor, at, b.bond.acceptor, b.acceptor_model, *b.acceptor_atom);
  Put<double>(row, at.h_o, double{b.h_o});
  Put<double>(row, at.n_o, double{b.n_o});
  Put<double>(row, at.angle, b.angle);
  Put<double>(row, at.energy, b.energy);
}

}  // namespace

py::array BondRows(std::size_t count, NameWidths widths, unsigned threads,
                   const std::function<AnnotatedBond(std::size_t)>& bond_at,
                   const std::function<std::int64_t(std::size_t)>* frame_at) {
  const std::size_t res_width = widths.res;
  const std::size_t atom_width = widths.atom;
  const std::string res = "U" + std::to_string(res_width);
  const std::string atom = "U" + std::to_string(atom_width);
  std::vector<std::pair<const char*, std::string>> fields = {
      {"donor", "i4"},
      {"donor_model", "i4"},
      {"donor_chain", "U1"},
      {"donor_seq", "i4"},
      {"donor_icode", "U1"},
      {"donor_res", res},
      {"donor_atom", atom},
      {"acceptor", "i4"},
      {"acceptor_model", "i4"},
      {"acceptor_chain", "U1"},
      {"acceptor_seq", "i4"},
      {"acceptor_icode", "U1"},
      {"acceptor_res", res},
      {"acceptor_atom", atom},
      {"h_o", "f8"},
      {"n_o", "f8"},
      {"angle", "f8"},
      {"energy", "f8"},
  };
  if (frame_at) fields.insert(fields.begin(), {"frame", "i8"});
  py::list spec;
  for (const auto& [name, format] : fields) spec.append(py::make_tuple(name, format));
  const py::dtype dtype = py::dtype::from_args(spec);
  const py::dict offsets = dtype.attr("fields");
  const auto at = [&offsets](const std::string& name) {
    return offsets[name.c_str()].cast<py::tuple>()[1].cast<std::size_t>();
  };
  const auto atom_fields = [&at](const std::string& side) {
    return AtomFields{at(side),          at(side + "_model"), at(side + "_chain"),
                      at(side + "_seq"), at(side + "_icode"), at(side + "_res"),
                      at(side + "_atom")};
  };
  const RowLayout layout{atom_fields("donor"),
                         atom_fields("acceptor"),
                         at("h_o"),
                         at("n_o"),
                         at("angle"),
                         at("energy"),
                         res_width,
                         atom_width};
  const std::size_t frame_field = frame_at ? at("frame") : 0;

  py::array table(dtype, std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
  char* rows = static_cast<char*>(table.mutable_data());
  const auto itemsize = static_cast<std::size_t>(dtype.itemsize());
  {
    py::gil_scoped_release unlocked;
    // The exact distances and angle cost some 300 ns a bond: a large table
    // is shared out among threads, each filling its own rows.
    InParts(count, kRowsPerThread, threads, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        char* row = rows + k * itemsize;
        FillRow(row, layout, bond_at(k));
        if (frame_at) Put<std::int64_t>(row, frame_field, (*frame_at)(k));
      }
    });
  }
  return table;
}

py::array BondTable(const Analysis& analysis, unsigned threads) {
  NameWidths widths{};
  {
    py::gil_scoped_release unlocked;
    widths = LongestNames(analysis.atoms, threads);
  }
  return BondRows(
      analysis.bonds.size(), widths, threads,
      [&analysis](std::size_t k) { return analysis.annotate(analysis.bonds[k]); }, nullptr);
}

py::tuple Outcome(const Analysis& analysis, const std::string& path) {
  py::object kind = py::none();
  if (analysis.search == SearchEnd::angle_fault) {
    kind = py::str("angle");
  } else if (analysis.read == ReadStatus::cannot_open) {
    kind = py::str("open");
  } else if (analysis.read == ReadStatus::read_failed) {
    kind = py::str("read");
  }
  const std::string message = FailureMessage(analysis, path.c_str());
  PyObject* decoded =
      PyUnicode_DecodeFSDefaultAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  if (!decoded) throw py::error_already_set();
  return py::make_tuple(kind, py::reinterpret_steal<py::str>(decoded), analysis.open_error);
}

namespace {

// Structures from this size on are freed off the caller's path.
constexpr std::size_t kFreeAsideAtoms = 65536;
// How many of them may wait to be freed at once: memory stays bounded when
// calls come faster than their lists are freed.
constexpr int kMostFreedAside = 2;
std::atomic<int> freeing_aside{0};

}  // namespace

void DiscardWithoutGil(Analysis& analysis) {
  py::gil_scoped_release unlocked;
  // Freeing a million records, one heap block each, takes some 30 ms that
  // the caller need not wait for: a large structure is freed on a thread of
  // its own while the caller goes on with the result.
  if (analysis.atoms.size() >= kFreeAsideAtoms) {
    if (freeing_aside.fetch_add(1, std::memory_order_relaxed) < kMostFreedAside) {
      try {
        std::thread([gone = std::move(analysis)]() mutable {
          { Analysis dropped = std::move(gone); }
          freeing_aside.fetch_sub(1, std::memory_order_relaxed);
        }).detach();
        return;
      } catch (const std::system_error&) {
        // No thread to be had: the lists went with the unstarted thread's
        // function object and are freed already.
      }
    }
    freeing_aside.fetch_sub(1, std::memory_order_relaxed);
  }
  Analysis gone = std::move(analysis);
}

}  // namespace quelltor::python
