#pragma once

#include <string_view>

#include "cmdline/cp1251_literal.h"

// What the tool shows, in code page 1251, when a run fails with
// `exitStatus` once the command line has been taken; nothing for another
// status. A failed start of the tool shows none of them, so a test that
// expects a failure and checks this cannot pass without the tool.
inline std::string_view DiagnosticOf(int exitStatus) {
    switch (exitStatus) {
        case 1: return cp1251<"Файл не найден!\n">;
        case 8: return cp1251<"Имя выходного файла соответствует имени входного файла!\n">;
        case 11: return cp1251<"Ошибка чтения входного файла!\n">;
        case 12: return cp1251<"Ошибка записи выходного файла!\n">;
        default: return {};
    }
}
