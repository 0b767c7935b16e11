#pragma once

// The intrinsics that the AVX-512 kernels use and SIMDe 0.7.4 lacks, done a
// byte or a bit at a time: the byte expand and compress, the masked byte
// load and store, and BMI2's bit deposit and extract. Only the kernels'
// SIMDe build includes this, after SIMDe. Like the instructions, the masked
// load and store touch no byte outside their mask.

#include <array>
#include <cstddef>
#include <cstdint>

namespace simde_gaps {

using Bytes = std::array<std::uint8_t, 64>;

inline Bytes ToBytes(simde__m512i vector) {
    Bytes bytes;
    simde_mm512_storeu_si512(bytes.data(), vector);
    return bytes;
}
inline simde__m512i FromBytes(const Bytes& bytes) { return simde_mm512_loadu_si512(bytes.data()); }
inline bool Has(std::uint64_t mask, std::size_t byte) { return (mask >> byte & 1) != 0; }

// The first bytes of `packed` put in order where `mask` is set; `kept` elsewhere.
inline simde__m512i MaskExpandEpi8(simde__m512i kept, std::uint64_t mask, simde__m512i packed) {
    Bytes out = ToBytes(kept);
    const Bytes from = ToBytes(packed);
    std::size_t next = 0;
    for (std::size_t byte = 0; byte < out.size(); ++byte) {
        if (Has(mask, byte)) out[byte] = from[next++];
    }
    return FromBytes(out);
}

// The bytes of `bytes` where `mask` is set, packed to the front; zeros after.
inline simde__m512i MaskzCompressEpi8(std::uint64_t mask, simde__m512i bytes) {
    Bytes out{};
    const Bytes from = ToBytes(bytes);
    std::size_t next = 0;
    for (std::size_t byte = 0; byte < from.size(); ++byte) {
        if (Has(mask, byte)) out[next++] = from[byte];
    }
    return FromBytes(out);
}

inline simde__m512i MaskzLoaduEpi8(std::uint64_t mask, const void* from) {
    Bytes out{};
    for (std::size_t byte = 0; byte < out.size(); ++byte) {
        if (Has(mask, byte)) out[byte] = static_cast<const std::uint8_t*>(from)[byte];
    }
    return FromBytes(out);
}

inline void MaskStoreuEpi8(void* to, std::uint64_t mask, simde__m512i bytes) {
    const Bytes from = ToBytes(bytes);
    for (std::size_t byte = 0; byte < from.size(); ++byte) {
        if (Has(mask, byte)) static_cast<std::uint8_t*>(to)[byte] = from[byte];
    }
}

// The low bits of `bits` put in order at the set bits of `mask`.
inline std::uint64_t Pdep(std::uint64_t bits, std::uint64_t mask) {
    std::uint64_t deposited = 0;
    for (std::uint64_t next = 1; mask != 0; next <<= 1, mask &= mask - 1) {
        if ((bits & next) != 0) deposited |= mask & ~(mask - 1);
    }
    return deposited;
}

// The bits of `bits` at the set bits of `mask`, packed to the low end.
inline std::uint64_t Pext(std::uint64_t bits, std::uint64_t mask) {
    std::uint64_t extracted = 0;
    for (std::uint64_t next = 1; mask != 0; next <<= 1, mask &= mask - 1) {
        if ((bits & mask & ~(mask - 1)) != 0) extracted |= next;
    }
    return extracted;
}

}  // namespace simde_gaps

#define _mm512_mask_expand_epi8 simde_gaps::MaskExpandEpi8
#define _mm512_maskz_compress_epi8 simde_gaps::MaskzCompressEpi8
#define _mm512_maskz_loadu_epi8 simde_gaps::MaskzLoaduEpi8
#define _mm512_mask_storeu_epi8 simde_gaps::MaskStoreuEpi8
#define _pdep_u64 simde_gaps::Pdep
#define _pext_u64 simde_gaps::Pext
