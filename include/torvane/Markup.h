// CMarkup: an XML document held as one 8-bit text with an index of element
// positions beside it.
//
// The text is parsed once into a flat, segmented array of ElemPos entries
// (offsets, spans, tag sizes and sibling links); navigation walks that array,
// edits splice the text and shift the entries behind the splice. Ill-formed
// markup is repaired, not refused: what was wrong is written as entries to the
// result text (GetResult), which GetError turns into one line of English.
//
// Limits and choices of this implementation, where the format leaves a case
// open:
// - A start tag longer than 4,194,303 bytes or an end tag longer than 1,023
//   bytes does not fit the index's size fields. The parser keeps such a tag out
//   of the index (the parse is marked ill-formed and the entry "tag_too_long"
//   names it: an over-long end tag closes nothing), and an edit that would
//   need one (an element name or attribute that large) returns false and
//   changes nothing.
// - SetMapSize with a bucket count below 1, and any saved-position operation
//   with a negative map number, return false and create nothing.
// - AddNode/InsertNode with a node type that has no markup form return false.
// - SetAttrib on an attribute written without a value («<a x/>») gives it the
//   value: «<a x="1"/>».
// - x_GetPath counts same-named siblings by their names when a tag name is not
//   a valid path step (it holds "[" or "]").
// - Character references decode to the ANSI code page; a name that HTML has in
//   two cases («&Alpha;», «&alpha;») gives the capital letter when the
//   reference is written with a capital, else the small one.
// - Names given to edits (elements, attributes, AddNode of an element or an
//   end tag) must be names: a letter, "_", ":" or a non-ASCII character, then
//   those, digits, "-" and "." (a character of a double-byte code page counts
//   whole). Anything else would write markup of its own; such an edit returns
//   false and changes nothing.
// - SetElemContent and the sub-document operations parse their text first
//   and take only well-formed markup (a sub-document: one element). Anything
//   else returns false and leaves text, index and positions as they were;
//   the result text says what was wrong.
// - Files: only regular files are read or written. A FIFO, a device or a
//   folder is refused at once (never waited on) with ERROR_ACCESS_DENIED, as
//   a "file_error" entry and in GetLastError. Memory running out while a file
//   is read or written fails the call the same way (ERROR_NOT_ENOUGH_MEMORY).
// - Memory running out raises no exception out of the class: each operation
//   fails as its interface says (false; an empty string; 0 from FindNode and
//   PerformConversion), and an edit, a saved position or an assignment that
//   runs out of memory changes nothing: text, index, positions and saved
//   positions stay as they were. SetDoc, Load and the constructors left
//   without memory hold an empty document, which works as any other. SetDoc,
//   SetElemContent and the sub-document operations then record the entry
//   "out_of_memory" in the result text (GetError: "out of memory"); the file
//   operations record a "file_error". Removing elements needs no memory. The
//   protected building blocks (x_GetFreePos, x_DocChange, x_InsertNew,
//   x_ParseElem, the TokenPos scanner, AddResultEntry) pass it to their caller
//   as std::bad_alloc, before they change the text; x_AllocElemPos returns
//   false and leaves the index as it was.
// - Save and WriteTextFile write a new file beside the target, flush it to the
//   disk and rename it over the target, so that a failed write (a full disk,
//   a size limit) leaves the old file byte for byte. The file keeps its
//   permissions (and owner, where the process may give it); a symbolic link
//   is written through and stays a link. A folder that takes no new file
//   fails the save. An append that fails is cut back to where it began.
// - A text that no conversion can take in or out (an encoding the platform
//   lacks for UTF-16) fails the read or the write with
//   ERROR_NO_UNICODE_TRANSLATION rather than giving an empty document or file.
//
// Objects are not locked: one thread at a time per document. The static
// functions keep no shared state.
#pragma once

#include <torvane/platform.h>

// A string argument: one pointer to a zero-terminated 8-bit string. It
// converts from `const char*` and from CString, so callers pass either.
struct MCD_CSTR {
    MCD_CSTR()
        : pcsz(nullptr)
    {
    }
    MCD_CSTR(const char* p)
        : pcsz(p)
    {
    }
    MCD_CSTR(const CString& s)
        : pcsz(s.GetString())
    {
    }
    operator const char*() const { return pcsz; }
    const char* pcsz;
};

class TORVANE_API CMarkup
{
public:
    CMarkup();
    CMarkup(MCD_CSTR szDoc);
    explicit CMarkup(int nFlags);
    CMarkup(const CMarkup& markup);
    ~CMarkup();
    void operator=(const CMarkup& markup);

    // Document flags
    enum MarkupDocFlags {
        DocUtf16Le = 0x01,
        DocUtf8Bom = 0x04,
        DocIgnoreCase = 0x08,
        DocModeRead = 0x10,
        DocModeWrite = 0x20,
        DocModeAppend = 0x40,
        DocUtf16Be = 0x80,
    };
    // Flags of the add and set operations
    enum MarkupNodeFlags {
        AddCData = 0x01,
        AddNoLineBreaks = 0x02,
        AddSpaceSlash = 0x04,
        AddKeepRefs = 0x08,
        AddNoEndTag = 0x10,
        EscQuotes = 0x100,
        AddReplace = 0x1000,
        AddInsert = 0x2000,
        AddChild = 0x4000,
        NodeSelfClosed = 0x10000,
    };
    // Node types
    enum MarkupNodeType {
        NodeElement = 1,
        NodeText = 2,
        NodeWhitespace = 4,
        NodeCData = 8,
        NodeInstruction = 16,
        NodeComment = 32,
        NodeDocType = 64,
        NodeLoneEndTag = 128,
        NodeError = 0x8000,
    };

    // The document. SetDoc parses the new text and returns whether it is well
    // formed; the text is kept and indexed either way.
    bool SetDoc(const char* szDoc);
    bool SetDoc(const CString& strDoc);
    const CString& GetDoc() const { return m_strDocText; }
    int GetDocFlags() const { return m_nDocFlags; }
    void SetDocFlags(int nFlags) { m_nDocFlags = nFlags & ~(DocModeRead | DocModeWrite | DocModeAppend); }
    bool IsWellFormed();
    const CString& GetResult() const { return m_strResultText; }
    CString GetError() const;

    // Files
    bool Load(MCD_CSTR szFile);
    bool Save(MCD_CSTR szFile);
    static bool ReadTextFile(MCD_CSTR szFile, CString& strDoc, CString* pstrResult = nullptr, int* pnDocFlags = nullptr,
        CString* pstrEncoding = nullptr);
    static bool WriteTextFile(MCD_CSTR szFile, const CString& strDoc, CString* pstrResult = nullptr,
        int* pnDocFlags = nullptr, CString* pstrEncoding = nullptr);

    // Navigation
    void ResetPos() { x_SetPos(0, 0, 0); }
    void ResetMainPos() { x_SetPos(m_nParentPos, 0, 0); }
    void ResetChildPos() { x_SetPos(m_nParentPos, m_nMainPos, 0); }
    bool FindElem(MCD_CSTR szPath = nullptr);
    bool FindChildElem(MCD_CSTR szPath = nullptr);
    bool IntoElem();
    bool OutOfElem();
    int FindNode(int nType = 0);
    int GetNodeType() { return m_nNodeType; }

    // Reading
    CString GetTagName() const;
    CString GetChildTagName() const { return x_GetTagName(m_nChildPos); }
    CString GetAttrib(MCD_CSTR szName) const { return x_GetAttrib(m_nMainPos, szName); }
    CString GetChildAttrib(MCD_CSTR szName) const { return x_GetAttrib(m_nChildPos, szName); }
    CString GetAttribName(int nAttrib) const;
    CString GetData() { return x_GetData(m_nMainPos); }
    CString GetChildData() { return x_GetData(m_nChildPos); }
    CString GetElemContent() const { return x_GetElemContent(m_nMainPos); }
    CString GetSubDoc() { return x_GetSubDoc(m_nMainPos); }
    CString GetChildSubDoc() { return x_GetSubDoc(m_nChildPos); }

    // Saved positions
    bool SavePos(MCD_CSTR szName = "", int nMap = 0);
    bool RestorePos(MCD_CSTR szName = "", int nMap = 0);
    bool SetMapSize(int nSize, int nMap = 0);

    // Editing
    bool AddElem(MCD_CSTR szName, MCD_CSTR szValue = nullptr, int nFlags = 0)
    {
        return x_AddElem(szName, szValue, nFlags);
    }
    bool InsertElem(MCD_CSTR szName, MCD_CSTR szValue = nullptr, int nFlags = 0)
    {
        return x_AddElem(szName, szValue, nFlags | AddInsert);
    }
    bool AddChildElem(MCD_CSTR szName, MCD_CSTR szValue = nullptr, int nFlags = 0)
    {
        return x_AddElem(szName, szValue, nFlags | AddChild);
    }
    bool InsertChildElem(MCD_CSTR szName, MCD_CSTR szValue = nullptr, int nFlags = 0)
    {
        return x_AddElem(szName, szValue, nFlags | AddInsert | AddChild);
    }
    bool AddElem(MCD_CSTR szName, int nValue, int nFlags = 0) { return x_AddElem(szName, nValue, nFlags); }
    bool InsertElem(MCD_CSTR szName, int nValue, int nFlags = 0)
    {
        return x_AddElem(szName, nValue, nFlags | AddInsert);
    }
    bool AddChildElem(MCD_CSTR szName, int nValue, int nFlags = 0)
    {
        return x_AddElem(szName, nValue, nFlags | AddChild);
    }
    bool InsertChildElem(MCD_CSTR szName, int nValue, int nFlags = 0)
    {
        return x_AddElem(szName, nValue, nFlags | AddInsert | AddChild);
    }
    bool AddAttrib(MCD_CSTR szName, MCD_CSTR szValue) { return x_SetAttrib(m_nMainPos, szName, szValue, 0); }
    bool AddAttrib(MCD_CSTR szName, int nValue) { return x_SetAttrib(m_nMainPos, szName, nValue, 0); }
    bool AddChildAttrib(MCD_CSTR szName, MCD_CSTR szValue) { return x_SetAttrib(m_nChildPos, szName, szValue, 0); }
    bool AddChildAttrib(MCD_CSTR szName, int nValue) { return x_SetAttrib(m_nChildPos, szName, nValue, 0); }
    bool SetAttrib(MCD_CSTR szName, MCD_CSTR szValue, int nFlags = 0)
    {
        return x_SetAttrib(m_nMainPos, szName, szValue, nFlags);
    }
    bool SetAttrib(MCD_CSTR szName, int nValue, int nFlags = 0)
    {
        return x_SetAttrib(m_nMainPos, szName, nValue, nFlags);
    }
    bool SetChildAttrib(MCD_CSTR szName, MCD_CSTR szValue, int nFlags = 0)
    {
        return x_SetAttrib(m_nChildPos, szName, szValue, nFlags);
    }
    bool SetChildAttrib(MCD_CSTR szName, int nValue, int nFlags = 0)
    {
        return x_SetAttrib(m_nChildPos, szName, nValue, nFlags);
    }
    bool SetData(MCD_CSTR szData, int nFlags = 0) { return x_SetData(m_nMainPos, szData, nFlags); }
    bool SetData(int nValue) { return x_SetData(m_nMainPos, nValue); }
    bool SetChildData(MCD_CSTR szData, int nFlags = 0) { return x_SetData(m_nChildPos, szData, nFlags); }
    bool SetChildData(int nValue) { return x_SetData(m_nChildPos, nValue); }
    bool SetElemContent(MCD_CSTR szContent) { return x_SetElemContent(szContent); }
    bool AddSubDoc(MCD_CSTR szSubDoc) { return x_AddSubDoc(szSubDoc, 0); }
    bool InsertSubDoc(MCD_CSTR szSubDoc) { return x_AddSubDoc(szSubDoc, AddInsert); }
    bool AddChildSubDoc(MCD_CSTR szSubDoc) { return x_AddSubDoc(szSubDoc, AddChild); }
    bool InsertChildSubDoc(MCD_CSTR szSubDoc) { return x_AddSubDoc(szSubDoc, AddChild | AddInsert); }
    bool AddNode(int nType, MCD_CSTR szText) { return x_AddNode(nType, szText, 0); }
    bool InsertNode(int nType, MCD_CSTR szText) { return x_AddNode(nType, szText, AddInsert); }
    bool RemoveElem();
    bool RemoveChildElem();
    bool RemoveNode();

    // Text escaping and encodings (code pages as Windows numbers them; 0 is
    // the ANSI code page, 65005 a buffer of 32-bit code points).
    static CString EscapeText(MCD_CSTR szText, int nFlags = 0);
    static CString UnescapeText(MCD_CSTR szText, int nTextLength = -1);
    static int DecodeCharUTF8(const char*& pszUTF8, const char* pszUTF8End = nullptr);
    static void EncodeCharUTF8(int nUChar, char* pszUTF8, int& nUTF8Len);
    static int DecodeCharUTF16(const unsigned short*& pwszUTF16, const unsigned short* pszUTF16End = nullptr);
    static void EncodeCharUTF16(int nUChar, unsigned short* pwszUTF16, int& nUTF16Len);
    static int UTF16To8(char* pszUTF8, const unsigned short* pwszUTF16, int nUTF8Count);
    static int UTF8To16(unsigned short* pwszUTF16, const char* pszUTF8, int nUTF8Count);
    static CString UTF8ToA(MCD_CSTR pszUTF8, int* pnFailed = nullptr);
    static CString AToUTF8(MCD_CSTR pszANSI);
    static bool DetectUTF8(const char* pszText, int nTextLen, int* pnNonAscii = nullptr, bool* pbErrorAtEnd = nullptr);
    static CString GetDeclaredEncoding(MCD_CSTR szDoc);
    static int GetEncodingCodePage(MCD_CSTR szEncoding);

protected:
    // Entry flags of ElemPos::nBits
    enum MarkupPosFlags {
        PosDeleted = 0x20000,
        PosFirstChild = 0x80000,
        PosUnended = 0x100000,
        PosIllFormed = 0x800000,
    };
    // The largest tag sizes the index can hold.
    enum { MaxOpenTagSize = 0x3FFFFF, MaxCloseTagSize = 0x3FF };

    // One element of the index.
    struct ElemPos {
        int nOffset;
        int nSpan;
        unsigned nOpenTagSize : 22;
        unsigned nCloseTagSize : 10;
        unsigned nBits;
        int nParent;
        int nFirstChild;
        int nNextSibling;
        int nPrevSibling;
        int ContentStart() const { return nOffset + static_cast<int>(nOpenTagSize); }
        int ContentLength() const { return nSpan - static_cast<int>(nOpenTagSize) - static_cast<int>(nCloseTagSize); }
        bool IsEmptyElement() const { return nSpan == static_cast<int>(nOpenTagSize); }
    };

    // The element index: entry i lives in segment i >> 16 at slot i & 0xFFFF.
    struct ElemPosIndex {
        enum { SegBits = 16, SegSize = 1 << SegBits, SegMask = SegSize - 1 };
        ElemPos** pSegs = nullptr;
        int nSize = 0;
        int nSegs = 0;
        ElemPos& GetRef(int i) const { return pSegs[i >> SegBits][i & SegMask]; }
    };

    // One node found by the scanner, or a piece of markup to insert.
    struct NodePos {
        NodePos(int nFlags = 0)
            : nType(0)
            , nNodeStart(0)
            , nNodeLength(0)
            , nNodeFlags(nFlags)
        {
        }
        int nType;
        int nNodeStart;
        int nNodeLength;
        int nNodeFlags;
        CString strNodeText;
    };

    // A scanning cursor over a zero-terminated text.
    struct TORVANE_API TokenPos {
        TokenPos(const char* sz, int nFlags, int nPos = 0)
            : nTokStart(0)
            , nTokEnd(-1)
            , nScanPos(nPos)
            , pText(sz)
            , nTokFlags(static_cast<unsigned>(nFlags))
        {
        }
        bool SkipSpace();
        void ScanUntil(const char* szDelims);
        bool ScanName();
        bool NameEquals(const char* szName) const;
        // NameEquals against a name of known length that need not end in a
        // zero byte (the parser's stacked tag names point into the text).
        bool NameEquals(const char* pName, int nNameLength) const;
        CString TokenText() const { return CString(pText + nTokStart, nTokEnd - nTokStart + 1); }
        int TokenLength() const { return nTokEnd - nTokStart + 1; }
        int SkipSpaceToTag(int nPos);
        bool SeekAttrib(const char* szName, int n);
        int ScanNode(NodePos& node);

        int nTokStart;
        int nTokEnd;
        int nScanPos;
        const char* pText;
        unsigned nTokFlags;
    };

    // A path given to the find operations.
    struct TORVANE_API PathPos {
        PathPos(const char* szPath)
            : nPathKind(0)
            , pPath(szPath)
            , nPathPos(0)
            , nAttribAt(0)
            , nFirstNameLength(0)
            , bFirstNamePlain(false)
        {
        }
        int ValidPath();
        const char* FirstName() const { return pPath + nPathPos; }
        int nPathKind;
        const char* pPath;
        int nPathPos;
        int nAttribAt;
        // The first name step, as ValidPath found it: its length, and whether
        // it is all ASCII bytes none of which ends a name in a tag.
        int nFirstNameLength;
        bool bFirstNamePlain;
    };

    // Saved positions
    enum MarkupSavedKind { SavedKindMain = 1, SavedKindChild = 2, SavedUsed = 4, SavedLastSlot = 8 };
    struct SavedPos {
        SavedPos()
            : nPos(0)
            , nKind(0)
        {
        }
        CString strName;
        int nPos;
        int nKind;
    };
    struct SavedPosMap {
        explicit SavedPosMap(int nSize);
        ~SavedPosMap();
        SavedPosMap(const SavedPosMap&) = delete;
        SavedPosMap& operator=(const SavedPosMap&) = delete;
        SavedPos** pTable;
        int nMapSize;
    };
    struct SavedPosMaps {
        SavedPosMaps()
            : pMaps(nullptr)
        {
        }
        ~SavedPosMaps() { ReleaseMaps(); }
        SavedPosMaps(const SavedPosMaps&) = delete;
        SavedPosMaps& operator=(const SavedPosMaps&) = delete;
        void ReleaseMaps();
        // Map nMap, created (with every missing lower map) with nSize buckets
        // when missing; returns whether it was created now.
        bool GetMap(SavedPosMap*& pMap, int nMap, int nSize = 7);
        SavedPosMap** pMaps; // null-terminated, indexed by map number
    };

    // One buffer conversion between encodings.
    struct TORVANE_API EncodingConverter {
        EncodingConverter(const char* szFromEncoding, const void* pFromBuffer, int nFromLength)
            : strFromEncoding(szFromEncoding)
            , pFrom(pFromBuffer)
            , nFromLen(nFromLength)
            , nToCount(0)
            , nFailed(0)
        {
        }
        int PerformConversion(void* pTo, const char* szToEncoding = nullptr);
        CString strToEncoding;
        CString strFromEncoding;
        const void* pFrom;
        int nFromLen;
        int nToCount;
        int nFailed;
    };

    ElemPos& ELEM(int i) const { return m_pPosIndex->GetRef(i); }

    // Index primitives
    void x_InitMarkup();
    bool x_AllocElemPos(int nNewSize = 0);
    int x_GetFreePos();
    int x_GetParent(int i) const { return ELEM(i).nParent; }
    void x_SetPos(int nParent, int nMain, int nChild);
    void x_LinkElem(int nParent, int nBefore, int i);
    int x_UnlinkElem(int i);
    int x_ReleasePos(int i);
    int x_ReleaseSubDoc(int i);
    void x_DocChange(int nLeft, int nReplace, const CString& strInsert);
    void x_Adjust(int i, int nShift, bool bAfterPos = false);
    void x_AdjustForNode(int nParent, int i, int nShift);
    bool x_ParseDoc();
    int x_ParseElem(int nParent, TokenPos& token);

    // Queries
    int x_FindElem(int nParent, int i, PathPos& path) const;
    CString x_GetTagName(int i) const;
    CString x_GetAttrib(int i, const char* szName) const;
    CString x_GetData(int i);
    CString x_GetElemContent(int i) const;
    CString x_GetSubDoc(int i);
    CString x_GetPath(int i) const;
    void x_CheckSavedPos();

    // Edits
    int x_InsertNew(int nParent, int& nBefore, NodePos& node);
    bool x_AddElem(const char* szName, const char* szValue, int nFlags);
    bool x_AddElem(const char* szName, int nValue, int nFlags);
    bool x_AddNode(int nType, const char* szText, int nFlags);
    bool x_AddSubDoc(const char* szSubDoc, int nFlags);
    bool x_SetAttrib(int i, const char* szName, const char* szValue, int nFlags = 0);
    bool x_SetAttrib(int i, const char* szName, int nValue, int nFlags = 0);
    bool x_SetData(int i, const char* szData, int nFlags);
    bool x_SetData(int i, int nValue);
    bool x_SetElemContent(const char* szContent);
    int x_RemoveElem(int i);
    void x_RemoveNode(int nParent, int& nMain, int& nNodeType, int& nNodeStart, int& nNodeLength);
    static bool x_CreateNode(CString& strNode, int nType, const char* szText);
    static CString x_EncodeCDATASection(const char* szData);

    // Encodings and result entries
    static bool EncodingsDiffer(const char* szA, const char* szB);
    static bool CodePageWithoutDefaultFlag(int nCodePage);
    // Appends (or, with 0x20 in nFlags, completes) one entry of a result text;
    // nothing is added once the text is longer than 999 bytes.
    static void AddResultEntry(CString& strResult, const char* szName, const char* szValue = nullptr, int nFlags = 0,
        int n = -1, int nOffset2 = -1);

    CString m_strDocText;
    CString m_strResultText;
    int m_nParentPos;
    int m_nMainPos;
    int m_nChildPos;
    int m_nNextFreePos;
    int m_nNodeType;
    int m_nNodeStart;
    int m_nNodeLength;
    int m_nDocFlags;
    SavedPosMaps* m_pSavedPosMaps;
    ElemPosIndex* m_pPosIndex;

private:
    bool x_NodeFitsIndex() const;
    void x_PrefetchAfter(const ElemPos& elem) const;
    // The index of a document that holds none of its own (memory ran out
    // before it had one): entry 0 alone, all zeros, never written.
    static ElemPosIndex& x_NilIndex() noexcept;
    bool x_OwnIndex() noexcept;
    void x_FreeIndex() noexcept;
    static void x_DeleteIndex(ElemPosIndex* pIndex) noexcept;
    static ElemPosIndex* x_NewIndexCopy(const ElemPosIndex& source, int nCount);
    // Room for nCount more entries, so that handing them out cannot fail.
    void x_ReserveElemPos(int nCount);
    SavedPosMaps& x_SavedPosMaps();
    static SavedPosMaps* x_NewSavedPosMapsCopy(const SavedPosMaps* pSource);
    void x_EmptyDoc() noexcept;
    void x_OutOfMemoryResult() noexcept;
    void x_ConstructDoc(const char* szDoc, const CMarkup* pSource);
    void x_FreeStorage() noexcept;
};
