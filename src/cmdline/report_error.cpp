/*
 * Turns an error code into console text: ReportError hands ERR_USAGE to PrintUsage and looks up
 * every other code in Message, whose empty result selects a fixed fallback. No state is kept
 * between calls.
 */
#include "cmdline/report_error.h"

#include <string_view>

#include "cmdline/cp1251_literal.h"

namespace {

std::string_view Message(ErrorCode code) {
    switch (code) {
        case ERR_FILE_NOT_FOUND: return cp1251<"Файл не найден!">;
        case ERR_BAD_FILE_NAME: return cp1251<"Неверное имя файла!">;
        case ERR_ARG_COUNT: return cp1251<"Неверное число параметров!">;
        case ERR_BAD_PARAMETER: return cp1251<"Неправильно задан параметр!">;
        case ERR_TOO_FEW_ARGS: return cp1251<"Не хватает параметров!">;
        case ERR_MISSING_REQUIRED: return cp1251<"Отсутствуют обязательные параметры!">;
        case ERR_REPEATED: return cp1251<"Повторяющиеся параметры!">;
        case ERR_SAME_FILE: return cp1251<"Имя выходного файла соответствует имени входного файла!">;
        case ERR_INPUT_FORMAT: return cp1251<"Неверный формат входного файла!">;
        case ERR_READ_FAILED: return cp1251<"Ошибка чтения входного файла!">;
        case ERR_WRITE_FAILED: return cp1251<"Ошибка записи выходного файла!">;
        // These leave the switch for the empty view, as does a value outside the enumeration.
        // Without a default label, compilers that check enum switches can point out a newly added
        // code.
        case ERR_NONE:
        case ERR_USAGE:
        case ERR_OUT_OF_MEMORY: break;
    }
    return {};
}

}  // namespace

void ReportError(ErrorCode code, Console& console) {
    // Tested before the lookup: Message has no text for ERR_USAGE, so the fallback would replace
    // the help.
    if (code == ERR_USAGE) {
        PrintUsage(console);
        return;
    }
    const std::string_view message = Message(code);
    // ERR_NONE ends here too, so a call without an error still prints something.
    if (message.empty()) {
        console.WriteText("Unknow error!");
        return;
    }
    console.WriteText(message);
    console.WriteText("\n");
}

void PrintUsage(Console& console) {
    constexpr std::string_view kLines[] = {
        cp1251<"Используйте формат: tovrun.exe input.txt [output.txt] -H|L [-stat -verbose]">,
        "",
        cp1251<"input.txt \tИмя входного файла. Если содержит пробелы,">,
        cp1251<"\t\tзаключается в двойные кавычки.">,
        cp1251<"output.txt \tИмя выходного файла. Если не указан, задается по умолчанию.">,
        cp1251<"\t\tЕсли содержит пробелы, заключается в двойные кавычки.">,
        cp1251<"-H|L\t\tРежим преобразования символов. H - к верхнему регистру,">,
        cp1251<"\t\tL - к нижнему регистру. ">,
        cp1251<"-stat\t\tИтоги обработки.">,
        cp1251<"-verbose\tПодробный вывод.">,
    };
    // The line feed is added here, so the empty entry comes out as a blank line.
    for (const std::string_view line : kLines) {
        console.WriteText(line);
        console.WriteText("\n");
    }
}
