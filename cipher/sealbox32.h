#pragma once

// The ABI of the sealbox32 library: DES (FIPS 46-3) in electronic-codebook fashion over whole 8-byte
// blocks. Bit 1 of a block or key is the most significant bit of byte 0. Only the seven high bits of
// each key byte are used; the low (parity) bit is ignored and never checked.
//
// Both functions read `count` blocks from `input` and write `count` blocks to `output` (which may be
// the same buffer as `input`), read `key` and nothing else, keep no state and always return 0.

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#  define SEALBOX32_CALL __stdcall
#else
#  define SEALBOX32_CALL
#endif

#if defined(_WIN32)
#  if defined(sealbox32_EXPORTS)
#    define SEALBOX32_API __declspec(dllexport)
#  else
#    define SEALBOX32_API __declspec(dllimport)
#  endif
#else
#  define SEALBOX32_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

SEALBOX32_API int32_t SEALBOX32_CALL DesEnCrypt(const uint8_t *key, const uint8_t *input, uint8_t *output,
                                                uint32_t count);
SEALBOX32_API int32_t SEALBOX32_CALL DesDeCrypt(const uint8_t *key, const uint8_t *input, uint8_t *output,
                                                uint32_t count);

#ifdef __cplusplus
}
#endif
