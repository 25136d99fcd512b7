#pragma once
// An XML document read as its bytes arrive (libxml2's push parser): each element's start and
// end and its character data go to a Handler as they are read; no tree is built, so a reader
// holds only what its handler keeps plus what the parser needs to finish the token under way
// (libxml2 refuses a single token beyond 10 MB).
//
// Reading is closed to the outside as common/xml/document.h says: no network access, no
// external entity or DTD loaded, entities not expanded. A reference to an entity declared in
// the document contributes no element and no text, as in Document; the five predefined
// entities and character references are text. CDATA sections are text.
//
// One thread at a time per reader. Handler calls come from inside feed() and finish(), on the
// caller's thread; a handler never throws (libxml2's C frames lie between), it returns false
// to stop the reading, which then fails with the handler's own reason (Stopped).
#include <memory>
#include <string_view>

#include "common/result.h"
#include "common/xml/document.h"

struct _xmlParserCtxt;

namespace common::xml {

class PushReader {
public:
    struct Handler {
        virtual ~Handler() = default;
        // An element starts: its namespace address (empty: none) and local name.
        virtual bool on_start(std::string_view ns, std::string_view local) = 0;
        // The element started last and not yet ended ends.
        virtual bool on_end() = 0;
        // A piece of character data of the element open now; one text may come in pieces.
        virtual bool on_text(std::string_view text) = 0;
    };

    // What a failed read holds: the parser's reason (not well-formed), or that the handler
    // stopped it.
    struct Failure {
        bool stopped = false;  // the handler returned false
        XmlParseError error{};
    };

    explicit PushReader(Handler& handler);
    ~PushReader();
    PushReader(const PushReader&) = delete;
    PushReader& operator=(const PushReader&) = delete;

    // The next bytes of the document. Fails as soon as they show it is not well-formed
    // (namespaces included) or the handler stops; after a failure every call fails the same.
    Result<void, Failure> feed(std::string_view bytes);
    // The end of the document: fails when it is incomplete or holds no element.
    Result<void, Failure> finish();

private:
    Result<void, Failure> push(const char* bytes, int size, bool last);

    struct Callbacks;
    Handler& handler_;
    _xmlParserCtxt* ctxt_ = nullptr;
    bool stopped_ = false;
    bool root_seen_ = false;
};

}  // namespace common::xml
