#pragma once

#include <string>
#include <utility>

#include "Job.h"

// Unpack and RenderPdf: fill the temporary directory, then analyse it.
void unpackArchive(Job& job);
void renderPdf(Job& job);
struct CommandLine;
void extractAndAnalyse(Job& job, const std::string& dir, const CommandLine& command);
struct RunResult;
// Logs a run of the extractor or renderer that did not end with exit code 0.
void reportExtractorRun(const Job& job, const CommandLine& command, const RunResult& run);
// Makes what the extractor or renderer wrote into `dir` plain, then analyses it.
void analyseExtracted(Job& job, const std::string& dir);

// Content analysis of a filled temporary directory.
void analyseContent(Job& job, const std::string& dir);
void scanDirectory(Job& job, const std::string& pattern);
bool compareWidthCount(const std::pair<int, int>& a, const std::pair<int, int>& b);

// Convert: every file of the list to the output extension, resized as the job says.
void convertPictures(Job& job);
void convertPicture(Job& job, SourceFile::FileDesc fd);

// Pack: the temporary directory into the output .cbz.
void packOutput(Job& job);
