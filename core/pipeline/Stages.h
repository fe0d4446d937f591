// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>

#include "Job.h"

struct EncoderSetup;

// Unpack and RenderPdf: fill the temporary directory, then analyse it.
void unpackArchive(Job& job);
void renderPdf(Job& job);
struct Command;
void extractAndAnalyse(Job& job, const std::string& dir, const Command& command);
struct RunResult;
// Judges one extractor or renderer run: true when it ended well (a warning is logged); false
// when it failed (logged, the job failed with the reason) or was ended by a stop.
bool reportExtractorRun(Job& job, const Command& command, const RunResult& run);
// Logs `message` (naming the source) and fails the job with it; runs of one job may call it
// side by side.
void failExtraction(Job& job, const std::string& message);
// Makes what the extractor or renderer wrote into `dir` plain, then, unless a run failed or
// was stopped, analyses it; a book without pictures fails.
void analyseExtracted(Job& job, const std::string& dir);

// Content analysis of a filled temporary directory.
void analyseContent(Job& job, const std::string& dir);
// Starts the helpers that will read the pages' headers (and encode them) while the book is
// unpacked; nothing when ImageMagick reads and converts them.
void warmUpEncoderHelpers(Job& job);
// Lists every file below `dir` (ending in '/') into the record and measures the pictures.
void scanDirectory(Job& job, const std::string& dir);
bool compareWidthCount(const std::pair<int, int>& a, const std::pair<int, int>& b);

// Convert: every file of the list to the output extension, resized as the job says.
void convertPictures(Job& job);
void convertPicture(Job& job, SourceFile::FileDesc fd);
// The encoders' setup of `job`'s conversion: its programs, ImageMagick options and encoder choice.
EncoderSetup encoderSetup(const Job& job);

// Pack: the temporary directory into the output .cbz.
void packOutput(Job& job);
