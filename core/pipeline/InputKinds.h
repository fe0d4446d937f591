// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Job.h"

// What a source is, told by its first bytes and never by its name.
enum class SourceFormat { Other, Rar, CompressedStream, Pdf };

// One kind of source file Inkfold converts. Adding an input kind is one row of inputKinds()
// in InputKinds.cpp, plus its tests; see docs/DEVELOPING.md.
struct InputKind {
    // The extension that names the kind, with its dot, as written ("X.PDF" is no PDF by name):
    // the name picks the first stage and the file dialog's pattern.
    const char* extension;
    // First bytes that tell the content whatever the name, empty for none. A source that no
    // row's signature matches is SourceFormat::Other, which 7-Zip unpacks.
    std::array<std::string_view, 4> signatures;
    SourceFormat content;
    JobKind firstStage;
    const char* mimeType;
};

// Every input kind, one row each, in the order the file dialog names them.
std::span<const InputKind> inputKinds();

// The content of a source by its first bytes (`head`, at least six of them when the file has
// them); Other when no row's signature matches.
SourceFormat sourceFormatOfHead(std::string_view head);
// The same for the first bytes of the file at `path`; Other when it cannot be read.
SourceFormat sniffSourceFormat(const std::string& path);

// The first stage of the source at `path`, by its name: the first stage of the row whose
// extension ends the file name, Unpack for any other name.
JobKind firstStageOf(const std::string& path);

// "Comic book files (*.cbz, ...) (*.[cC][bB][zZ] ...)": the file dialog's filter of every kind,
// in any letter case.
std::string inputDialogFilter();
// ".cbz, .cbr, ...": the extensions of every kind, in table order, as the programs' help texts
// name them.
std::string inputExtensionList();
// `text` with each "{kinds}" in it replaced by inputExtensionList().
std::string withInputExtensions(std::string text);
// The MIME types of every kind, in table order.
std::vector<std::string> inputMimeTypes();
