// CMarkup: the document object, its element index and the primitives that
// keep the index consistent with the text.
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include <torvane/Markup.h>

#include "markup/Guard.h"
#include "markup/Limits.h"
#include "markup/Tables.h"

using torvane::markup::Guarded;
using torvane::markup::GuardedWith;

namespace torvane::markup
{
#if defined(_WIN32)
thread_local int g_nGuardDepth = 0;
#else
__thread int g_nGuardDepth __attribute__((tls_model("initial-exec"))) = 0;
#endif
} // namespace torvane::markup

// --- construction, copying -------------------------------------------------

CMarkup::CMarkup()
{
    x_InitMarkup();
    x_ConstructDoc(nullptr, nullptr);
}

CMarkup::CMarkup(MCD_CSTR szDoc)
{
    x_InitMarkup();
    x_ConstructDoc(szDoc.pcsz, nullptr);
}

CMarkup::CMarkup(int nFlags)
{
    x_InitMarkup();
    x_ConstructDoc(nullptr, nullptr);
    SetDocFlags(nFlags);
}

CMarkup::CMarkup(const CMarkup& markup)
{
    x_InitMarkup();
    x_ConstructDoc(nullptr, &markup);
}

CMarkup::~CMarkup()
{
    x_FreeStorage();
}

void CMarkup::x_InitMarkup()
{
    m_nParentPos = 0;
    m_nMainPos = 0;
    m_nChildPos = 0;
    // Entry 0 is the document's own: new elements start at 1, even in a
    // document that memory left without a parse.
    m_nNextFreePos = 1;
    m_nNodeType = 0;
    m_nNodeStart = 0;
    m_nNodeLength = 0;
    m_nDocFlags = 0;
    // Either may be missing when memory runs out: no maps yet, and the nil
    // index, which reads as an empty document.
    m_pSavedPosMaps = new (std::nothrow) SavedPosMaps;
    m_pPosIndex = new (std::nothrow) ElemPosIndex;
    if (m_pPosIndex)
        m_pPosIndex->pSegs = x_NilIndex().pSegs;
    else
        m_pPosIndex = &x_NilIndex();
}

// Ends a constructor with the parse of szDoc, or with a copy of *pSource. A
// constructor has no failure result: memory running out leaves an empty
// document. Inside another of the class's operations (a result text read
// through a document of its own) the exception goes on to that operation,
// and what the object holds is freed first, since no destructor will run.
void CMarkup::x_ConstructDoc(const char* szDoc, const CMarkup* pSource)
{
    try {
        if (pSource)
            *this = *pSource;
        else
            SetDoc(szDoc);
    } catch (...) {
        x_FreeStorage();
        throw;
    }
}

void CMarkup::x_FreeStorage() noexcept
{
    delete m_pSavedPosMaps;
    m_pSavedPosMaps = nullptr;
    if (m_pPosIndex != &x_NilIndex())
        x_DeleteIndex(m_pPosIndex);
    m_pPosIndex = &x_NilIndex();
}

void CMarkup::operator=(const CMarkup& markup)
{
    if (this == &markup)
        return;
    Guarded(false, [&] {
        // Everything is copied aside first and taken over only when every
        // copy is made: an assignment that runs out of memory changes nothing.
        CString strDocText(markup.m_strDocText);
        CString strResultText(markup.m_strResultText);
        ElemPosIndex* pIndex = x_NewIndexCopy(*markup.m_pPosIndex, std::max(markup.m_nNextFreePos, 8));
        SavedPosMaps* pMaps;
        try {
            pMaps = x_NewSavedPosMapsCopy(markup.m_pSavedPosMaps);
        } catch (...) {
            x_DeleteIndex(pIndex);
            throw;
        }
        x_FreeStorage();
        m_pSavedPosMaps = pMaps;
        m_pPosIndex = pIndex;
        m_nParentPos = markup.m_nParentPos;
        m_nMainPos = markup.m_nMainPos;
        m_nChildPos = markup.m_nChildPos;
        m_nNextFreePos = markup.m_nNextFreePos;
        m_nNodeType = markup.m_nNodeType;
        m_nNodeStart = markup.m_nNodeStart;
        m_nNodeLength = markup.m_nNodeLength;
        m_strDocText = static_cast<CString&&>(strDocText);
        m_strResultText = static_cast<CString&&>(strResultText);
        m_nDocFlags = markup.m_nDocFlags;
        return true;
    });
}

CMarkup::ElemPosIndex& CMarkup::x_NilIndex() noexcept
{
    static ElemPos s_entry {};
    static ElemPos* s_segs[1] = { &s_entry };
    static ElemPosIndex s_index { s_segs, 0, 0 };
    return s_index;
}

bool CMarkup::x_OwnIndex() noexcept
{
    if (m_pPosIndex != &x_NilIndex())
        return true;
    ElemPosIndex* pIndex = new (std::nothrow) ElemPosIndex;
    if (!pIndex)
        return false;
    pIndex->pSegs = x_NilIndex().pSegs;
    m_pPosIndex = pIndex;
    return true;
}

void CMarkup::x_FreeIndex() noexcept
{
    if (m_pPosIndex == &x_NilIndex())
        return;
    ElemPosIndex& index = *m_pPosIndex;
    for (int s = 0; s < index.nSegs; ++s)
        delete[] index.pSegs[s];
    if (index.pSegs != x_NilIndex().pSegs)
        delete[] index.pSegs;
    index.pSegs = x_NilIndex().pSegs;
    index.nSize = 0;
    index.nSegs = 0;
}

void CMarkup::x_DeleteIndex(ElemPosIndex* pIndex) noexcept
{
    if (!pIndex)
        return;
    for (int s = 0; s < pIndex->nSegs; ++s)
        delete[] pIndex->pSegs[s];
    if (pIndex->pSegs != x_NilIndex().pSegs)
        delete[] pIndex->pSegs;
    delete pIndex;
}

CMarkup::ElemPosIndex* CMarkup::x_NewIndexCopy(const ElemPosIndex& source, int nCount)
{
    auto* pIndex = new ElemPosIndex;
    pIndex->pSegs = x_NilIndex().pSegs;
    nCount = std::min(nCount, source.nSize);
    if (nCount <= 0)
        return pIndex;
    try {
        const int nSegs = ((nCount - 1) >> ElemPosIndex::SegBits) + 1;
        ElemPos** pSegs = new ElemPos*[nSegs]();
        pIndex->pSegs = pSegs;
        pIndex->nSegs = nSegs;
        for (int s = 0; s < nSegs; ++s) {
            const int nEntries = s + 1 < nSegs ? ElemPosIndex::SegSize : nCount - s * ElemPosIndex::SegSize;
            pSegs[s] = new ElemPos[nEntries];
            memcpy(static_cast<void*>(pSegs[s]), source.pSegs[s], sizeof(ElemPos) * static_cast<size_t>(nEntries));
        }
    } catch (...) {
        x_DeleteIndex(pIndex);
        throw;
    }
    pIndex->nSize = nCount;
    return pIndex;
}

// --- the element index -------------------------------------------------------

bool CMarkup::x_AllocElemPos(int nNewSize)
{
    if (!nNewSize)
        nNewSize = m_nNextFreePos + m_nNextFreePos / 2;
    if (nNewSize <= m_pPosIndex->nSize)
        return true;
    if (!x_OwnIndex())
        return false;
    ElemPosIndex& index = *m_pPosIndex;
    const int nSegSize = ElemPosIndex::SegSize;
    const int nSegCur = index.nSize ? (index.nSize - 1) >> ElemPosIndex::SegBits : 0;
    int nSegNew = (nNewSize - 1) >> ElemPosIndex::SegBits;
    // A growth copies at most the last segment: one new segment per call.
    if (nSegNew > nSegCur + 1) {
        nSegNew = nSegCur + 1;
        nNewSize = (nSegCur + 2) * nSegSize;
    }
    const int nUsed = index.nSize - nSegSize * nSegCur;
    // Every block is allocated before anything changes: a growth that runs
    // out of memory leaves the index as it was.
    std::unique_ptr<ElemPos*[]> pSegs;
    int nCapacity = index.nSegs;
    if (index.nSegs <= nSegNew) {
        nCapacity = 2 * nSegNew + 4;
        pSegs.reset(new (std::nothrow) ElemPos*[nCapacity]);
        if (!pSegs)
            return false;
    }
    std::unique_ptr<ElemPos[]> pFull;
    if (nSegNew > nSegCur && nUsed < nSegSize) {
        pFull.reset(new (std::nothrow) ElemPos[nSegSize]);
        if (!pFull)
            return false;
    }
    std::unique_ptr<ElemPos[]> pLast(new (std::nothrow) ElemPos[nNewSize - nSegSize * nSegNew]);
    if (!pLast)
        return false;

    if (pSegs) {
        for (int s = 0; s < nCapacity; ++s)
            pSegs[s] = s < index.nSegs ? index.pSegs[s] : nullptr;
        if (index.pSegs != x_NilIndex().pSegs)
            delete[] index.pSegs;
        index.pSegs = pSegs.release();
        index.nSegs = nCapacity;
    }
    if (pFull) {
        if (nUsed)
            memcpy(static_cast<void*>(pFull.get()), index.pSegs[nSegCur], sizeof(ElemPos) * static_cast<size_t>(nUsed));
        delete[] index.pSegs[nSegCur];
        index.pSegs[nSegCur] = pFull.release();
    }
    if (nSegNew == nSegCur && index.nSize) {
        memcpy(static_cast<void*>(pLast.get()), index.pSegs[nSegCur], sizeof(ElemPos) * static_cast<size_t>(nUsed));
        delete[] index.pSegs[nSegCur];
    }
    index.pSegs[nSegNew] = pLast.release();
    // Grown from nothing: entry 0 as the document read it without an index.
    if (!index.nSize)
        memset(static_cast<void*>(index.pSegs[0]), 0, sizeof(ElemPos));
    index.nSize = nNewSize;
    return true;
}

int CMarkup::x_GetFreePos()
{
    if (m_nNextFreePos >= m_pPosIndex->nSize
        && !x_AllocElemPos(std::max(m_nNextFreePos + m_nNextFreePos / 2, m_nNextFreePos + 1)))
        throw std::bad_alloc();
    return m_nNextFreePos++;
}

void CMarkup::x_ReserveElemPos(int nCount)
{
    // At least one more: the index is then the document's own, whose entry 0
    // an edit may write (the nil index is never written).
    const int nNeeded = m_nNextFreePos + std::max(nCount, 1);
    if (nNeeded > m_pPosIndex->nSize && !x_AllocElemPos(std::max(m_nNextFreePos + m_nNextFreePos / 2, nNeeded)))
        throw std::bad_alloc();
}

void CMarkup::x_SetPos(int nParent, int nMain, int nChild)
{
    m_nParentPos = nParent;
    m_nMainPos = nMain;
    m_nChildPos = nChild;
    m_nNodeStart = 0;
    m_nNodeLength = 0;
    m_nNodeType = nMain ? NodeElement : 0;
}

void CMarkup::x_LinkElem(int nParent, int nBefore, int i)
{
    ElemPos& elem = ELEM(i);
    ElemPos& parent = ELEM(nParent);
    elem.nParent = nParent;
    if (nBefore) {
        ElemPos& before = ELEM(nBefore);
        elem.nBits &= ~static_cast<unsigned>(PosFirstChild);
        elem.nNextSibling = before.nNextSibling;
        if (elem.nNextSibling)
            ELEM(elem.nNextSibling).nPrevSibling = i;
        else
            ELEM(parent.nFirstChild).nPrevSibling = i;
        before.nNextSibling = i;
        elem.nPrevSibling = nBefore;
    } else {
        elem.nBits |= PosFirstChild;
        if (const int f = parent.nFirstChild) {
            ElemPos& first = ELEM(f);
            elem.nNextSibling = f;
            elem.nPrevSibling = first.nPrevSibling;
            first.nPrevSibling = i;
            first.nBits &= ~static_cast<unsigned>(PosFirstChild);
        } else {
            elem.nNextSibling = 0;
            elem.nPrevSibling = i;
        }
        parent.nFirstChild = i;
    }
}

int CMarkup::x_UnlinkElem(int i)
{
    ElemPos& elem = ELEM(i);
    ElemPos& parent = ELEM(elem.nParent);
    int nResult = 0;
    if (elem.nBits & PosFirstChild) {
        if (const int n = elem.nNextSibling) {
            ElemPos& next = ELEM(n);
            parent.nFirstChild = n;
            next.nPrevSibling = elem.nPrevSibling;
            next.nBits |= PosFirstChild;
        } else {
            parent.nFirstChild = 0;
        }
    } else {
        const int p = elem.nPrevSibling;
        ELEM(p).nNextSibling = elem.nNextSibling;
        if (elem.nNextSibling)
            ELEM(elem.nNextSibling).nPrevSibling = p;
        else
            ELEM(parent.nFirstChild).nPrevSibling = p;
        nResult = p;
    }
    x_ReleaseSubDoc(i);
    return nResult;
}

int CMarkup::x_ReleasePos(int i)
{
    ElemPos& elem = ELEM(i);
    elem.nBits = PosDeleted;
    return elem.nNextSibling;
}

int CMarkup::x_ReleaseSubDoc(int i)
{
    const int nNext = ELEM(i).nNextSibling;
    // Depth first over the descendants without a stack: down through first
    // children, along siblings, back up through parents.
    int nPos = i;
    bool bDescend = true;
    for (;;) {
        ElemPos& elem = ELEM(nPos);
        if (bDescend && elem.nFirstChild) {
            nPos = elem.nFirstChild;
            continue;
        }
        if (nPos == i) {
            x_ReleasePos(i);
            break;
        }
        const int nSibling = elem.nNextSibling;
        const int nParent = elem.nParent;
        x_ReleasePos(nPos);
        if (nSibling) {
            nPos = nSibling;
            bDescend = true;
        } else {
            nPos = nParent;
            bDescend = false;
        }
    }
    return nNext;
}

// --- text changes and index shifts -------------------------------------------

void CMarkup::x_DocChange(int nLeft, int nReplace, const CString& strInsert)
{
    const int nDocLength = m_strDocText.GetLength();
    const int nInsLength = strInsert.GetLength();
    // Edits check the limit before they change anything; this one guards
    // the buffer whatever a caller asked.
    if (nLeft < 0 || nReplace < 0 || nLeft + static_cast<long long>(nReplace) > nDocLength
        || !torvane::markup::DocCanGrow(nDocLength, static_cast<long long>(nInsLength) - nReplace))
        return;
    const int nNewLength = nDocLength - nReplace + nInsLength;
    int nRoom = m_strDocText.GetAllocLength();
    if (nNewLength > nRoom)
        nRoom = torvane::markup::DocRoom(nNewLength);
    char* pDoc = m_strDocText.GetBuffer(nRoom);
    if (nInsLength != nReplace && nLeft + nReplace < nDocLength)
        memmove(pDoc + nLeft + nInsLength, pDoc + nLeft + nReplace, static_cast<size_t>(nDocLength - nLeft - nReplace));
    if (nInsLength)
        memcpy(pDoc + nLeft, strInsert.GetString(), static_cast<size_t>(nInsLength));
    m_strDocText.ReleaseBuffer(nNewLength);
}

void CMarkup::x_Adjust(int i, int nShift, bool bAfterPos)
{
    if (!ELEM(i).nOpenTagSize)
        return;
    int nPosTop = ELEM(i).nParent;
    int nPos = i;
    bool bFirst = true;
    for (;;) {
        ElemPos& elem = ELEM(nPos);
        int nNext;
        if (nPos != nPosTop && !(bFirst && bAfterPos) && elem.nFirstChild) {
            nNext = elem.nFirstChild;
        } else {
            if (nPos == nPosTop)
                nPosTop = elem.nParent;
            nNext = elem.nNextSibling;
            if (!nNext) {
                // Climb to the first ancestor below the tracked one that has a
                // next sibling; reaching the tracked ancestor means its turn.
                int nUp = elem.nParent;
                while (nUp != nPosTop && !ELEM(nUp).nNextSibling)
                    nUp = ELEM(nUp).nParent;
                nNext = nUp == nPosTop ? nPosTop : ELEM(nUp).nNextSibling;
            }
        }
        bFirst = false;
        ElemPos& next = ELEM(nNext);
        if (nNext == nPosTop)
            next.nSpan += nShift;
        else
            next.nOffset += nShift;
        nPos = nNext;
        if (!next.nOpenTagSize)
            break;
    }
}

void CMarkup::x_AdjustForNode(int nParent, int i, int nShift)
{
    if (!i) {
        if (const int f = ELEM(nParent).nFirstChild) {
            ELEM(f).nOffset += nShift;
            x_Adjust(f, nShift, false);
            return;
        }
        ELEM(nParent).nSpan += nShift;
        i = nParent;
    }
    x_Adjust(i, nShift, true);
}

// --- the document ----------------------------------------------------------------

// SetDoc (and the parse behind it) that memory runs out for leaves an empty
// document whose result text tells why.
bool CMarkup::SetDoc(const char* szDoc)
{
    return GuardedWith(
        [&] {
            try {
                if (szDoc && torvane::markup::DocLength(strlen(szDoc)) < 0) {
                    // Longer than a document can be: refused whole, the document empty.
                    m_strDocText.Empty();
                    x_FreeIndex();
                    m_strResultText.Empty();
                    x_ParseDoc();
                    AddResultEntry(m_strResultText, "document_too_long");
                    return false;
                }
                if (szDoc) {
                    m_strDocText = szDoc;
                } else {
                    m_strDocText.Empty();
                    x_FreeIndex();
                }
                m_strResultText.Empty();
                return x_ParseDoc();
            } catch (...) {
                x_EmptyDoc();
                throw;
            }
        },
        [this] {
            x_OutOfMemoryResult();
            return false;
        });
}

bool CMarkup::SetDoc(const CString& strDoc)
{
    return GuardedWith(
        [&] {
            try {
                m_strDocText = strDoc;
                m_strResultText.Empty();
                return x_ParseDoc();
            } catch (...) {
                x_EmptyDoc();
                throw;
            }
        },
        [this] {
            x_OutOfMemoryResult();
            return false;
        });
}

void CMarkup::x_EmptyDoc() noexcept
{
    m_strDocText.Empty();
    x_FreeIndex();
    m_nNextFreePos = 1;
    x_SetPos(0, 0, 0);
    if (m_pSavedPosMaps)
        m_pSavedPosMaps->ReleaseMaps();
}

void CMarkup::x_OutOfMemoryResult() noexcept
{
    m_strResultText.Empty();
    try {
        AddResultEntry(m_strResultText, "out_of_memory");
    } catch (const std::bad_alloc&) {
        // Not even room for the entry: the result is false all the same.
    }
}

bool CMarkup::IsWellFormed()
{
    if (!m_pPosIndex->nSize)
        return false;
    const ElemPos& doc = ELEM(0);
    return !(doc.nBits & PosIllFormed) && doc.nFirstChild && !ELEM(doc.nFirstChild).nNextSibling;
}
