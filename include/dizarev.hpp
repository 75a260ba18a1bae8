/** @file
 *  dizarev for C++20: archives in memory, bounded read views, typed save and
 *  load of the library's values and of the caller's own structs.
 *
 *  Header-only, compiled into its caller: saves and loads write and read the
 *  bytes in the caller's code through dizarev/codec.hpp, the codec the
 *  library's own encoding is built on, and the library is called for files,
 *  the registry and the C handles. Bytes and statuses are the C functions'
 *  for the same values and the same bytes (a differential test and a fuzz
 *  target hold the two to it). Nothing throws unless
 *  asked: a failure comes back as a Status (negative code, with its name and,
 *  for files and verification, the path, the system's reason or the position),
 *  or as a Result<T> that holds one in place of its value.
 *
 *      auto archive = dizarev::ArchiveSave::create();            // Result<ArchiveSave>
 *      if (!archive) return archive.status();
 *      if (auto saved = archive->save(qstd_pair32{1, -2}, std::vector<double>{0.5}); !saved) return saved;
 *      if (auto stored = archive->store(u8"pair.arc"); !stored) return stored;
 *
 *      auto file = dizarev::loadArchive(u8"pair.arc");   // verified before it is walked
 *      if (!file) return file.status();                   // "qarca_fileOpenFailed ...: pair.arc: No such file..."
 *      auto pair = file->view().load<qstd_pair32>();      // Result<qstd_pair32>
 *
 *  Views know where their bytes end and read them inline, each element
 *  checked as it is read as verification checks one: a load at the end fails
 *  with qarca_endOfData, one of an element that is not whole or not sound with
 *  qarca_elementMalformed (and its position), and neither reads anything; any
 *  bytes give what verifying them first and then the C loaders give. Using a Result that holds a failure (*, ->, value()) throws
 *  dizarev::Error; built without exceptions (or with DIZAREV_HPP_EXCEPTIONS
 *  defined to 0, as nlohmann-json's JSON_NOEXCEPTION), it prints the failure
 *  and ends the program. The declarations are the same either way.
 *
 *  Types: q_Bool is `bool` here (it is an int32_t in C, the same type as
 *  q_Int32, whose raw field is another). Every other value is its C type. The
 *  stand-in vectors are owned by BasicVector (ByteVector, Int32Vector,
 *  Char32Vector, DoubleVector); std::vector, std::span, std::array and
 *  std::basic_string of their element types are accepted wherever a vector is
 *  saved, and std::vector and std::basic_string load them. A struct of the
 *  caller's is described once with Describe<T> (its fields in order) and is
 *  then saved, loaded and printed like the library's own values, with the
 *  C++ types of its fields (integers, enums, strings, containers) mapped
 *  onto the format's elements and raw fields by one table.
 *
 *  Handles: ObjectSave, ArchiveSave, the vectors and LoadedArchive own their
 *  bytes on the heap, so a move keeps every address and view valid; they are
 *  not copyable (copy() may fail and returns a Result). A moved-from handle may
 *  only be destroyed or assigned to. ObjectLoad and ArchiveLoad are views:
 *  three addresses, freely copied, over bytes that must outlive them. A view
 *  over a temporary owner does not compile. */
#ifndef DIZAREV_HPP
#define DIZAREV_HPP

#if !defined(__cplusplus) || (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#  error "dizarev.hpp needs C++20 (-std=c++20, /std:c++20, or the dizarev::cpp CMake target); C and older C++ include dizarev.h"
#else  // the rest of the header, which only C++20 reads

// A header per concern; what callers need not see lies in dizarev/detail/.
#include "dizarev/config.hpp"       // the standard headers, dizarev.h, DIZAREV_HPP_EXCEPTIONS, versionNumber
#include "dizarev/status.hpp"       // Status, Error, Result<T>, unverified
#include "dizarev/types.hpp"        // the type table: ElementTraits, FieldTraits, VectorTraits, ElementTypes, tagName
#include "dizarev/describe.hpp"     // Describe<T>, member, fields, tagged
#include "dizarev/vectors.hpp"      // BasicVector and its four kinds
#include "dizarev/object_save.hpp"  // ObjectSave, ElementWriter
#include "dizarev/archive_save.hpp"  // ArchiveSave
#include "dizarev/verify.hpp"       // verifyArchive, verifyElements
#include "dizarev/object_load.hpp"  // ObjectLoad, Preamble
#include "dizarev/archive_load.hpp"  // ArchiveLoad
#include "dizarev/elements.hpp"     // Element, ElementIterator
#include "dizarev/files.hpp"        // LoadedArchive, loadArchive
#include "dizarev/print.hpp"        // toString, appendText, appendItemText
#include "dizarev/registry.hpp"     // Registry
#include "dizarev/rect_mode.hpp"    // measureRect, storeRect, loadRect
#include "dizarev/file_reader.hpp"  // ArchiveReader, FileElement
#include "dizarev/file_writer.hpp"  // ArchiveWriter

#endif  // C++20
#endif  // DIZAREV_HPP
