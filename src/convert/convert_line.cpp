/*
 * Changes case with one table lookup per byte.
 */
#include "convert/convert_line.h"

#include <cstddef>

#include "convert/case_table.h"

void ConvertLine(std::span<const char> line, std::span<char> converted, CaseMode mode) {
    const case_table::Table& table = case_table::For(mode);
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would otherwise give negative indexes.
        converted[i] = static_cast<char>(table[static_cast<unsigned char>(line[i])]);
    }
}
