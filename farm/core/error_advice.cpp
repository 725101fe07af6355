/*
 * Builds the column 21 text for a device of unknown model by running the error-file command
 * through the command service and, outside English mode, replacing known phrases with advice.
 */
#include "farm/core/error_advice.h"

#include "common/strings.h"
#include "link/command_service.h"

namespace farm {

std::string ErrorAnalysisText(const std::string& output, common::Lang lang) {
    // Output starting with "cat:" is cat's own failure message; substr clamps, so output shorter
    // than 4 characters is handled.
    if (output.empty() || common::EqualsNoCase(std::string_view(output).substr(0, 4), "cat:")) {
        return kErrorFileNotFound;
    }
    // English mode shows the file exactly as read.
    if (lang == common::Lang::En) return output;
    for (const ErrorAdviceEntry& entry : ErrorAdvice) {
        if (output.find(entry.phrase) != std::string::npos) return entry.advice;
    }
    return output;
}

std::string AnalyseUnknownModel(const std::string& ip, uint16_t svcPort, common::Lang lang,
                                const devlink::LinkReport& report) {
    return ErrorAnalysisText(devlink::RunAndCapture(ip, kErrorFileCommand, svcPort, report), lang);
}

UnknownModelAnalysis MakeErrorAnalysis(uint16_t svcPort, common::Lang lang, const devlink::LinkReport& report) {
    // Captures by value, so the hook stays valid after the caller's arguments are gone.
    return [svcPort, lang, report](const std::string& ip) { return AnalyseUnknownModel(ip, svcPort, lang, report); };
}

}  // namespace farm
