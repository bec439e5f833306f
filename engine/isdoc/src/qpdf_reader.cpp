/*
 * Opens a PDF from memory with qpdf, with recovery on and warnings suppressed, and hands the raw
 * bytes of embedded-file streams to the caller's visitor one stream at a time. Objects are walked
 * in the order getAllObjects gives them. A stream typed /EmbeddedFile, or the /F then /UF stream
 * of a dictionary's /EF, is passed on only when it has no filter or a single /FlateDecode. The
 * first visit that answers true ends the walk.
 */
#include "qpdf_reader.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <exception>

namespace quillora::isdoc {

namespace {

// True when `visit` took the stream.
bool visitStream(QPDFObjectHandle stream,
                 const std::function<bool(const unsigned char*, std::size_t, bool)>& visit) {
    if (!stream.isStream())
        return false;
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    // A one-name array counts as that name; longer filter chains are refused by the check below.
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    const bool flate = filter.isName() && filter.getName() == "/FlateDecode";
    if (!filter.isNull() && !flate)
        return false;
    // The still-encoded data is passed on, and `flate` tells the visitor whether it must inflate
    // it.
    const auto raw = stream.getRawStreamData();
    return visit(raw->getBuffer(), raw->getSize(), flate);
}

} // namespace

void visitEmbeddedStreams(
    const unsigned char* pdf, std::size_t size,
    const std::function<bool(const unsigned char*, std::size_t, bool)>& visit) {
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.setAttemptRecovery(true);
        document.processMemoryFile("selected PDF", reinterpret_cast<const char*>(pdf), size);
        for (auto object : document.getAllObjects()) {
            if (object.isStream()) {
                auto type = object.getDict().getKey("/Type");
                if (type.isName() && type.getName() == "/EmbeddedFile" &&
                    visitStream(object, visit))
                    return;
            } else if (object.isDictionary()) {
                auto ef = object.getKey("/EF");
                if (!ef.isDictionary())
                    continue;
                // /F is tried before /UF, and a stream already seen as an /EmbeddedFile object may
                // be visited again here.
                for (const char* key : {"/F", "/UF"}) {
                    if (visitStream(ef.getKey(key), visit))
                        return;
                }
            }
        }
    } catch (const std::exception&) {
        // A file qpdf cannot read has nothing more to offer than the byte scan found.
    }
}

} // namespace quillora::isdoc
