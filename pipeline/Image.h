#pragma once

#include <string>
#include <vector>

// Width and height of the picture in `path`: 0 on success; -1 pipe failure or unparsable
// output; -2 the tool did not start; -3 nothing could be read.
int GetImageDimensions(const std::string& path, int& width, int& height);

// Runs `tool` with `args`, waits for it, and hands back what it printed on standard output
// (at most 3999 bytes): 0 when output was read, negative otherwise.
int RunAndReadOutput(const std::string& tool, const std::vector<std::string>& args, std::string& output);
