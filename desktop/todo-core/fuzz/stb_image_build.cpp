// stb_image compiled into the picture target with the fuzzer's coverage and sanitizers, so that
// the decoder's own branches guide the inputs (the packaged library has no such instrumentation).
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
