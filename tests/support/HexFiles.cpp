/*
 * Both helpers leave the format to intelhex and drop its error text; reading starts from an image
 * filled with 0xFF, so gaps stay blank.
 */
#include "HexFiles.h"

#include "FlashModel.h"
#include "IntelHex.h"

std::vector<std::uint8_t> readHexImage(const std::string& path) {
    std::vector<std::uint8_t> image(sim::FlashModel::size, 0xFF);
    std::string error;
    if (!intelhex::readFile(path, image, error)) {
        return {};
    }
    return image;
}

bool writeHexImage(const std::string& path, const std::vector<std::uint8_t>& image) {
    std::string error;
    return intelhex::writeFile(path, image, error);
}
