#pragma once
// A consumer's own header of a common name: the library's headers must never
// pick it up in place of their own.

namespace consumer {
struct Vector {
  double x, y, z;
};
}  // namespace consumer

#define CONSUMER_OWN_VECTOR_HEADER 1
