// SPDX-License-Identifier: GPL-3.0-or-later
// DLE doubling of the link: un-doubling a doubled text gives it back, for any
// bytes; un-doubling any text (a damaged reply) stays inside it and collapses
// exactly the DLE pairs.

#include "convert/ModBasis.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr char DLE = 0x10;

[[noreturn]] void fail(const char* what, const QByteArray& in)
{
    std::fprintf(stderr, "fuzz_dle: %s for %s\n", what, in.toHex(' ').constData());
    std::abort();
}

// The scan as the link's protocol defines it, written out on its own: each
// DLE that has a byte after it stays, and a DLE right after it is dropped.
QByteArray undoubledByScan(const QByteArray& t)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < t.size()) {
        out.append(t[i]);
        if (t[i] == DLE && i + 1 < t.size() && t[i + 1] == DLE)
            i += 2;
        else
            i += 1;
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QByteArray doubled = DLE_Verdoppeln(text);
    if (doubled.size() != text.size() + text.count(DLE))
        fail("doubling adds other than one byte per DLE", text);
    if (DLE_Entdoppeln(doubled) != text)
        fail("un-doubling a doubled text does not give it back", text);

    const QByteArray undoubled = DLE_Entdoppeln(text);
    if (undoubled.size() > text.size())
        fail("un-doubling grows the text", text);
    if (undoubled != undoubledByScan(text))
        fail("un-doubling differs from the scan", text);
    // Bytes other than DLE pass through unchanged and in order.
    QByteArray a = text, b = undoubled;
    a.replace(DLE, QByteArray());
    b.replace(DLE, QByteArray());
    if (a != b)
        fail("un-doubling changes bytes other than DLE", text);
    return 0;
}
