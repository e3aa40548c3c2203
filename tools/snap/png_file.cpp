/*
 * Moves whole pictures between memory and PNG files with libpng's simplified png_image interface.
 * Both directions build their result aside, in a temporary file or a local Picture, and hand it
 * over as the last step, so a failure leaves the caller's file or picture untouched.
 */
#include "png_file.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

bool writePng(const std::string& path, const Picture& picture, std::string& error)
{
    // The buffer must be packed RGB, 3 bytes a pixel: 4x2 needs exactly 24. libpng gets no buffer
    // length, so a shorter one would be read past its end.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != 3u * static_cast<std::size_t>(picture.width) * picture.height) {
        error = "no picture to write";
        return false;
    }
    std::string temporary = path + ".XXXXXX";
    // mkstemp overwrites the six X's in place, so it needs a writable, terminated copy; the name
    // it chose is then read back.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    temporary = name.data();
    // mkstemp makes the file private; give it the mode a new file would get.
    mode_t mask = umask(0);
    umask(mask);
    // With a mask of 022 this gives 0644.
    fchmod(fd, 0666 & ~mask);

    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        // No stream owns the descriptor yet; further down, fclose closes it.
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    bool written = png_image_write_to_stdio(&image, file, 0, picture.rgb.data(), 0, nullptr) != 0;
    if (!written) {
        error = image.message;
    }
    png_image_free(&image);
    // A full disk may only show when the buffered tail is flushed.
    if (std::fflush(file) != 0 || ferror(file) != 0) {
        // An earlier libpng message is kept, as it is nearer the cause.
        if (written) {
            error = std::strerror(errno);
        }
        written = false;
    }
    // fclose stands first so that it runs even after a failed write.
    if (std::fclose(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        written = false;
    }
    if (!written) {
        unlink(temporary.c_str());
    }
    return written;
}

bool readPng(const std::string& path, Picture& picture, std::string& error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    // Set between the two libpng calls: the first fills in the file's own format, and this one
    // makes the second convert to RGB. The buffer size below depends on it too.
    image.format = PNG_FORMAT_RGB;
    Picture read;
    read.width = static_cast<int>(image.width);
    read.height = static_cast<int>(image.height);
    read.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, read.rgb.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    picture = std::move(read);
    return true;
}
