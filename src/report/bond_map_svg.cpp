#include "report/bond_map_svg.hpp"

namespace quelltor {

// Placeholder until the bond map is drawn: an empty picture.
std::string BondMapSvg(const Analysis&, std::string_view) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>\n";
}

}  // namespace quelltor
