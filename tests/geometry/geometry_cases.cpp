// The library's geometry on a table of cases, results as bit patterns, so
// that a build for another target (WebAssembly) can be compared with the
// native one line by line (wasm_matches_native.py).
//
//   geometry_cases CASES   each line of CASES: nine float bit patterns in hex,
//                          P0 x y z, P1 x y z, P2 x y z; prints for each the
//                          results of dist, CosineAtVertex, ClampCosine,
//                          AngleAtVertex (and ArcCosine of the clamped cosine)
//                          and pl_h, after a first line naming the type that
//                          carries the extended steps
//   geometry_cases --operations CASES
//                          each line of CASES: two x87 encodings, a and b,
//                          as sign-exponent and significand in hex; prints
//                          a + b, a - b, a * b, a / b and float(a) computed
//                          with the type that carries the extended steps
//                          (the hardware's natively, X87Extended in wasm)
//   geometry_cases --time  times the geometry with long double and with
//                          X87Extended, side by side, and counts the cases
//                          where the two differ

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <quelltor/geometry/hydrogen.hpp>
#include <quelltor/geometry/vector.hpp>

#include "geometry/extended_steps.hpp"
#include "numeric/arc_cosine.hpp"
#include "numeric/extended.hpp"
#include "numeric/x87_extended.hpp"

namespace {

using quelltor::X87Extended;

std::uint32_t Bits(float value) {
  std::uint32_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

float FromBits(std::uint32_t pattern) {
  float out;
  std::memcpy(&out, &pattern, sizeof out);
  return out;
}

const char* WideName() {
  if (std::is_same_v<quelltor::Extended, X87Extended>) return "X87Extended";
  return quelltor::kLongDoubleIsX87 ? "x87 long double" : "another long double";
}

int Evaluate(const char* path) {
  std::FILE* in = std::fopen(path, "r");
  if (!in) {
    std::fprintf(stderr, "geometry_cases: cannot open %s\n", path);
    return 2;
  }
  std::printf("# wide %s, long double digits %d\n", WideName(),
              std::numeric_limits<long double>::digits);
  char line[256];
  while (std::fgets(line, sizeof line, in)) {
    if (line[0] == '#' || line[0] == '\n') continue;
    std::uint32_t p[9];
    if (std::sscanf(line,
                    "%" SCNx32 " %" SCNx32 " %" SCNx32 " %" SCNx32 " %" SCNx32 " %" SCNx32
                    " %" SCNx32 " %" SCNx32 " %" SCNx32,
                    &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]) != 9) {
      std::fprintf(stderr, "geometry_cases: malformed case: %s", line);
      std::fclose(in);
      return 2;
    }
    std::vector<float> point[3];
    for (int k = 0; k < 3; ++k) {
      point[k] = {FromBits(p[3 * k]), FromBits(p[3 * k + 1]), FromBits(p[3 * k + 2])};
    }
    float cosine = quelltor::CosineAtVertex(point[0], point[1], point[2]);
    const std::uint32_t raw_cosine = Bits(cosine);
    const bool within = quelltor::ClampCosine(cosine);
    const quelltor::VertexAngle angle = quelltor::AngleAtVertex(point[0], point[1], point[2]);
    std::vector<float> hydrogen(3);
    quelltor::pl_h(point[0], point[1], point[2], hydrogen);
    // The C library's own arc cosine of the clamped cosine beside the
    // angle, so that a difference between two builds' C libraries can be
    // told from one in the geometry.
    std::printf("%08" PRIX32 " %08" PRIX32 " %08" PRIX32 " %08" PRIX32 " %d %08" PRIX32
                " %08" PRIX32 " %08" PRIX32 " %d %08" PRIX32 " %08" PRIX32 " %08" PRIX32 "\n",
                Bits(quelltor::dist(point[0], point[1])), Bits(quelltor::dist(point[1], point[2])),
                Bits(quelltor::dist(point[2], point[0])), raw_cosine, within ? 1 : 0, Bits(cosine),
                Bits(angle.radians), Bits(quelltor::ArcCosine(cosine)), angle.out_of_tolerance ? 1 : 0,
                Bits(hydrogen[0]), Bits(hydrogen[1]), Bits(hydrogen[2]));
  }
  std::fclose(in);
  return 0;
}

/// A value of the extended type from its x87 encoding, and back.
template <typename Wide>
Wide FromEncoding(std::uint16_t sign_exponent, std::uint64_t significand) {
  if constexpr (std::is_same_v<Wide, X87Extended>) {
    return X87Extended::FromBits(sign_exponent, significand);
  } else {
    unsigned char bytes[sizeof(Wide)] = {};
    std::memcpy(bytes, &significand, 8);
    std::memcpy(bytes + 8, &sign_exponent, 2);
    Wide out;
    std::memcpy(&out, bytes, sizeof out);
    return out;
  }
}

template <typename Wide>
void PrintEncoding(Wide x) {
  std::uint16_t sign_exponent;
  std::uint64_t significand;
  if constexpr (std::is_same_v<Wide, X87Extended>) {
    sign_exponent = x.sign_exponent();
    significand = x.significand();
  } else {
    unsigned char bytes[sizeof(Wide)];
    std::memcpy(bytes, &x, sizeof bytes);
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&sign_exponent, bytes + 8, 2);
  }
  std::printf(" %04" PRIX16 ":%016" PRIX64, sign_exponent, significand);
}

int Operations(const char* path) {
  // Only the x87 encoding can be read into the type, and only an x87 type
  // gives results worth comparing.
  if (!std::is_same_v<quelltor::Extended, X87Extended> && !quelltor::kLongDoubleIsX87) {
    std::fprintf(stderr, "geometry_cases: the extended steps use no x87 type here\n");
    return 2;
  }
  std::FILE* in = std::fopen(path, "r");
  if (!in) {
    std::fprintf(stderr, "geometry_cases: cannot open %s\n", path);
    return 2;
  }
  using Wide = quelltor::Extended;
  std::printf("# wide %s\n", WideName());
  char line[256];
  while (std::fgets(line, sizeof line, in)) {
    std::uint16_t a_sign_exponent, b_sign_exponent;
    std::uint64_t a_significand, b_significand;
    if (std::sscanf(line, "%" SCNx16 ":%" SCNx64 " %" SCNx16 ":%" SCNx64, &a_sign_exponent,
                    &a_significand, &b_sign_exponent, &b_significand) != 4) {
      std::fprintf(stderr, "geometry_cases: malformed case: %s", line);
      std::fclose(in);
      return 2;
    }
    const Wide a = FromEncoding<Wide>(a_sign_exponent, a_significand);
    const Wide b = FromEncoding<Wide>(b_sign_exponent, b_significand);
    PrintEncoding<Wide>(a + b);
    PrintEncoding<Wide>(a - b);
    PrintEncoding<Wide>(a * b);
    PrintEncoding<Wide>(a / b);
    std::printf(" %08" PRIX32 "\n", Bits(static_cast<float>(a)));
  }
  std::fclose(in);
  return 0;
}

// The timed work: each triangle's cosine and hydrogen, as the search and
// the placement compute them.
struct Outcome {
  std::uint32_t cosine;
  std::uint32_t hydrogen[3];
};

template <typename Wide>
void Run(const std::vector<float>& points, std::vector<Outcome>& out) {
  for (std::size_t t = 0; t < out.size(); ++t) {
    const float* p = &points[9 * t];
    out[t].cosine = Bits(quelltor::steps::Cosine<Wide>(p, p + 3, p + 6));
    float h[3];
    quelltor::steps::PlaceHydrogen<Wide>(p, p + 3, p + 6, h);
    for (int a = 0; a < 3; ++a) out[t].hydrogen[a] = Bits(h[a]);
  }
}

template <typename Wide>
double Seconds(const std::vector<float>& points, std::vector<Outcome>& out) {
  const auto start = std::chrono::steady_clock::now();
  Run<Wide>(points, out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool IsNaN(std::uint32_t b) { return (b & 0x7F800000u) == 0x7F800000u && (b & 0x7FFFFFu) != 0; }
bool Differs(std::uint32_t a, std::uint32_t b) { return a != b && !(IsNaN(a) && IsNaN(b)); }

int Time() {
  // Floats of every magnitude from a fixed generator (xorshift), finite
  // ones only, and PDB coordinates: the two kinds the geometry sees.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  constexpr std::size_t kTriangles = 200000;
  std::vector<float> arbitrary(9 * kTriangles), pdb(9 * kTriangles);
  for (float& v : arbitrary) {
    do {
      v = FromBits(static_cast<std::uint32_t>(next()));
    } while (!(v - v == 0.0f));
  }
  for (float& v : pdb) {
    const auto thousandths = static_cast<long>(next() % 1999999) - 999999;
    v = static_cast<float>(static_cast<double>(thousandths) / 1000.0);
  }
  std::printf("# long double: %d-bit significand; the extended steps use %s\n",
              std::numeric_limits<long double>::digits, WideName());
  for (const auto& kind :
       {std::make_pair("arbitrary floats", &arbitrary), std::make_pair("PDB coordinates", &pdb)}) {
    const std::vector<float>& points = *kind.second;
    std::vector<Outcome> with_long_double(kTriangles), with_software(kTriangles);
    std::vector<double> long_double_times, software_times;
    for (int round = 0; round < 7; ++round) {
      long_double_times.push_back(Seconds<long double>(points, with_long_double));
      software_times.push_back(Seconds<X87Extended>(points, with_software));
    }
    std::sort(long_double_times.begin(), long_double_times.end());
    std::sort(software_times.begin(), software_times.end());
    long cosines = 0, hydrogens = 0;
    for (std::size_t t = 0; t < kTriangles; ++t) {
      cosines += Differs(with_long_double[t].cosine, with_software[t].cosine);
      hydrogens += Differs(with_long_double[t].hydrogen[0], with_software[t].hydrogen[0]) ||
                   Differs(with_long_double[t].hydrogen[1], with_software[t].hydrogen[1]) ||
                   Differs(with_long_double[t].hydrogen[2], with_software[t].hydrogen[2]);
    }
    const double per_long_double = long_double_times[3] / kTriangles * 1e9;
    const double per_software = software_times[3] / kTriangles * 1e9;
    std::printf(
        "%s: cosine + pl_h per triangle, median of 7 rounds: long double %.1f ns, X87Extended "
        "%.1f ns (long double / X87Extended %.2f); results differ in %ld cosines and %ld "
        "hydrogens of %zu\n",
        kind.first, per_long_double, per_software, per_long_double / per_software, cosines,
        hydrogens, kTriangles);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--time") return Time();
  if (argc == 3 && std::string(argv[1]) == "--operations") return Operations(argv[2]);
  if (argc == 2) return Evaluate(argv[1]);
  std::fprintf(stderr,
               "usage: geometry_cases CASES | geometry_cases --operations CASES | "
               "geometry_cases --time\n");
  return 2;
}
