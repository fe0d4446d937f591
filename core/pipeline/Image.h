// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

struct JobPaths;

// Width and height of the picture in `path`: 0 on success; -1 pipe failure or unparsable
// output; -2 the tool did not start; -3 nothing could be read.
// ImageMagick reads pattern characters in a file name, so the query runs on a working name
// of Inkfold's own: a hard link ".inkfold-query-<n>[.ext]" beside the file, removed again
// afterwards (where the file system has no hard links, the file is renamed and renamed back).
// The tool is paths.identifyPath, with the word "identify" first when it is ImageMagick 7.
int GetImageDimensions(const JobPaths& paths, const std::string& path, int& width, int& height);

// What the header of a picture tells besides its size, read by the same single query.
struct PictureProperties {
    int width = -1;
    int height = -1;
    // The EXIF orientation, 1 to 8; 0 when the picture has none.
    int orientation = 0;
    bool cmyk = false;
    bool iccProfile = false;
};
// GetImageDimensions with the other properties; the same results, and
// pictureNameNotRestored when the picture could not get its own name back afterwards.
constexpr int pictureNameNotRestored = -4;
int GetPictureProperties(const JobPaths& paths, const std::string& path, PictureProperties& properties);

// Runs `tool` with `args` (and `environment` added to the inherited one), reads what it
// prints on standard output while it runs, waits for it, and hands back the first 3999
// bytes: 0 when output was read, negative otherwise. A non-empty `workingDirectory` is where
// the tool starts.
int RunAndReadOutput(const std::string& tool, const std::vector<std::string>& args, std::string& output,
                     const std::vector<std::string>& environment = {}, const std::string& workingDirectory = {});
