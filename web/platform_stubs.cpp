// The Linux calls that the library's threaded paths make and that the
// WebAssembly C library declares without defining. The module runs on one
// thread, where none of those paths is taken; should one be, each call fails
// as a system without the feature fails it, and the callers go on alone.

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>

#include <bitset>
#include <climits>
#include <cstddef>

extern "C" {

int sched_getcpu(void) {
  errno = ENOSYS;
  return -1;
}

int sched_getaffinity(pid_t, std::size_t, cpu_set_t*) {
  errno = ENOSYS;
  return -1;
}

int __sched_cpucount(std::size_t size, const cpu_set_t* set) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(set);
  int count = 0;
  for (std::size_t k = 0; k < size; ++k)
    count += static_cast<int>(std::bitset<CHAR_BIT>(bytes[k]).count());
  return count;
}

int pthread_setaffinity_np(pthread_t, std::size_t, const cpu_set_t*) { return ENOSYS; }

int pthread_setname_np(pthread_t, const char*) { return ENOSYS; }

int eventfd(unsigned int, int) {
  errno = ENOSYS;
  return -1;
}

}  // extern "C"
