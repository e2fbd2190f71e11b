// Preloaded (LD_PRELOAD) into a program to make every thread creation fail
// as a system out of threads does, so that a test sees what the program
// and its modules do then.
#include <pthread.h>

#include <cerrno>

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t*, const pthread_attr_t*,
                                                                     void* (*)(void*), void*) {
  return EAGAIN;
}
