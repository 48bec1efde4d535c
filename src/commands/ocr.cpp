// "extract_card": business-card recognition through the cloud service.
#include "capture/ocr.hpp"
#include "commands/dispatch.hpp"

namespace commands::ocr {

namespace {
const dispatch::Registrar kRows{
    dispatch::task("extract_card", capture::ocr::extract_card, "image_base64"),
};
}  // namespace

}  // namespace commands::ocr
