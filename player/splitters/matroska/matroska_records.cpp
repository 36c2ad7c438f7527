// Reading the element records: each Parse walks its element's children and
// reads the ones it knows into their fields (results not checked: a bad
// value keeps what it read and the walk goes on).
#include <cstdlib>

#include "matroska_records.h"

namespace MatroskaReader {

// ParseChildren calls the lambda for the children, and the switch sends a known ID to its field.
// Unknown IDs fall through and are ignored, so newer elements do no harm. The other records here
// follow the same pattern.
HRESULT EBMLHeader::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0x4286: EBMLVersion.Parse(c); break;
      case 0x42F7: EBMLReadVersion.Parse(c); break;
      case 0x42F2: EBMLMaxIDLength.Parse(c); break;
      case 0x42F3: EBMLMaxSizeLength.Parse(c); break;
      case 0x4282: DocType.Parse(c); break;
      case 0x4287: DocTypeVersion.Parse(c); break;
      case 0x4285: DocTypeReadVersion.Parse(c); break;
    }
  });
}

HRESULT Info::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      // ParseTopLevel looks at this field: once it is filled, further Segments are not read.
      case 0x73A4: SegmentUID.Parse(c); break;
      case 0x3CB923: PrevUID.Parse(c); break;
      case 0x3EB923: NextUID.Parse(c); break;
      case 0x7384: SegmentFilename.Parse(c); break;
      case 0x3C83AB: PrevFilename.Parse(c); break;
      case 0x3E83BB: NextFilename.Parse(c); break;
      // Nanoseconds per timecode unit, the factor Segment::TimecodeToRefTime multiplies by.
      case 0x2AD7B1: TimecodeScale.Parse(c); break;
      case 0x4489: Duration.Parse(c); break;
      case 0x4461: DateUTC.Parse(c); break;
      case 0x7BA9: Title.Parse(c); break;
      case 0x4D80: MuxingApp.Parse(c); break;
      case 0x5741: WritingApp.Parse(c); break;
    }
  });
}

HRESULT Seek::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0x53AB: SeekID.Parse(c); break;
      // Matroska counts this from the start of the Segment's data, not of the file;
      // Segment::ParseHeaders keeps that start in Pos.
      case 0x53AC: SeekPosition.Parse(c); break;
    }
  });
}

// The list records: one record per child of their one ID.
template <class List>
HRESULT ParseList(List& list, CElementNode* node, uint32_t id) {
  // ParseAppend adds one record per matching child, so entries keep their file order and a second
  // element of the same kind extends the list.
  return ParseChildren(node, [&list, id](CElementNode* c) {
    if (c->ID == id) list.ParseAppend(c);
  });
}

// The ID in each call is that of the list's entries, not of the list element itself.
HRESULT SeekHead::Parse(CElementNode* node) { return ParseList(*this, node, 0x4DBB); }
HRESULT Tracks::Parse(CElementNode* node) { return ParseList(*this, node, 0xAE); }
HRESULT ContentEncodings::Parse(CElementNode* node) { return ParseList(*this, node, 0x6240); }
HRESULT BlockAdditions::Parse(CElementNode* node) { return ParseList(*this, node, 0xA6); }
HRESULT Cues::Parse(CElementNode* node) { return ParseList(*this, node, 0xBB); }
HRESULT Chapters::Parse(CElementNode* node) { return ParseList(*this, node, 0x45B9); }
HRESULT Attachments::Parse(CElementNode* node) { return ParseList(*this, node, 0x61A7); }

HRESULT Video::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0x9A: FlagInterlaced.Parse(c); break;
      case 0x53B8: StereoMode.Parse(c); break;
      case 0xB0: PixelWidth.Parse(c); break;
      case 0xBA: PixelHeight.Parse(c); break;
      // When both display sizes are nonzero, MatroskaTrackMediaTypes uses them as the picture
      // aspect; the pixel sizes above go into the bitmap headers.
      case 0x54B0: DisplayWidth.Parse(c); break;
      case 0x54BA: DisplayHeight.Parse(c); break;
      case 0x54B2: DisplayUnit.Parse(c); break;
      case 0x54B3: AspectRatioType.Parse(c); break;
      case 0x2EB524: ColourSpace.Parse(c); break;
      case 0x2FB523: GammaValue.Parse(c); break;
      // The same ID is read as DefaultDuration when it stands directly in a track entry, so the
      // parent element decides what it means.
      case 0x2383E3: FrameRate.Parse(c); break;
    }
  });
}

HRESULT Audio::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      // This rate goes into the audio formats; OutputSamplingFrequency is kept in the record but
      // not used for them.
      case 0xB5: SamplingFrequency.Parse(c); break;
      case 0x78B5: OutputSamplingFrequency.Parse(c); break;
      case 0x9F: Channels.Parse(c); break;
      case 0x7D7B: ChannelPositions.Parse(c); break;
      case 0x6264: BitDepth.Parse(c); break;
    }
  });
}

HRESULT ContentCompression::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0x4254: ContentCompAlgo.Parse(c); break;
      case 0x4255: ContentCompSettings.Parse(c); break;
    }
  });
}

HRESULT ContentEncryption::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0x47E1: ContentEncAlgo.Parse(c); break;
      case 0x47E2: ContentEncKeyID.Parse(c); break;
      case 0x47E3: ContentSignature.Parse(c); break;
      case 0x47E4: ContentSigKeyID.Parse(c); break;
      case 0x47E5: ContentSigAlgo.Parse(c); break;
      case 0x47E6: ContentSigHashAlgo.Parse(c); break;
    }
  });
}

HRESULT ContentEncoding::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0x5031: ContentEncodingOrder.Parse(c); break;
      case 0x5032: ContentEncodingScope.Parse(c); break;
      case 0x5033: ContentEncodingType.Parse(c); break;
      // Inside the lambda this name and the next mean the members, not the types they share their
      // names with.
      case 0x5034: ContentCompression.Parse(c); break;
      case 0x5035: ContentEncryption.Parse(c); break;
    }
  });
}

HRESULT TrackEntry::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0xD7: TrackNumber.Parse(c); break;
      case 0x73C5: TrackUID.Parse(c); break;
      case 0x83: TrackType.Parse(c); break;
      case 0xB9: FlagEnabled.Parse(c); break;
      case 0x88: FlagDefault.Parse(c); break;
      case 0x9C: FlagLacing.Parse(c); break;
      case 0x6DE7: MinCache.Parse(c); break;
      case 0x6DF8: MaxCache.Parse(c); break;
      case 0x536E: Name.Parse(c); break;
      case 0x22B59C: Language.Parse(c); break;
      case 0x86: CodecID.Parse(c); break;
      case 0x63A2: CodecPrivate.Parse(c); break;
      case 0x258688: CodecName.Parse(c); break;
      case 0x3A9697: CodecSettings.Parse(c); break;
      case 0x3B4040: CodecInfoURL.Parse(c); break;
      case 0x26B240: CodecDownloadURL.Parse(c); break;
      case 0xAA: CodecDecodeAll.Parse(c); break;
      case 0x6FAB: TrackOverlay.Parse(c); break;
      // Two IDs fill this field. The value is in nanoseconds and serves as the frame duration when
      // the video settings give no frame rate.
      case 0x23E383:
      case 0x2383E3: DefaultDuration.Parse(c); break;
      case 0x23314F: TrackTimecodeScale.Parse(c); break;
      case 0xE0:
        // Bit 1 marks video settings and bit 2 audio settings, so a track with both has 3. The bit
        // is set on S_OK alone, so a parse that returns S_FALSE or fails leaves it clear.
        if (Video.Parse(c) == S_OK) SettingsPresent |= 1;
        break;
      case 0xE1:
        if (Audio.Parse(c) == S_OK) SettingsPresent |= 2;
        break;
      case 0x6D80: ContentEncodings.Parse(c); break;
    }
  });
}

HRESULT BlockMore::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0xEE: BlockAddID.Parse(c); break;
      // These bytes become the extra packets that CMatroskaSplitterOutputPin::DeliverBlock sends
      // after a WavPack block's frames.
      case 0xA5: BlockAdditional.Parse(c); break;
    }
  });
}

HRESULT TimeSlice::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0xCC: LaceNumber.Parse(c); break;
      case 0xCD: FrameNumber.Parse(c); break;
      case 0xCE: Delay.Parse(c); break;
      case 0xCF: SliceDuration.Parse(c); break;
    }
  });
}

// full is handed on to the block and also decides whether additions are read. The duration,
// references and time slices are read either way, so a caller can look at a group's timing without
// its additions.
HRESULT BlockGroup::Parse(CElementNode* node, bool full) {
  return ParseChildren(node, [this, full](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0xA1: Block.Parse(c, full); break;
      case 0x9B: BlockDuration.Parse(c); break;
      case 0xFA: ReferencePriority.Parse(c); break;
      case 0xFB: ReferenceBlock.Parse(c); break;
      case 0xFD: ReferenceVirtual.Parse(c); break;
      case 0xA4: CodecState.Parse(c); break;
      case 0xE8: TimeSlices.ParseAppend(c); break;
      case 0x75A1:
        if (full) BlockAdditions.Parse(c);
        break;
    }
  });
}

// Reads the cluster's time and stops there, so the blocks behind it are not walked; Init uses it
// for the start time. S_OK does not prove that a timecode was found: a cluster with other children
// but no 0xE7 returns it too and leaves Timecode as it was. S_FALSE means there were no children.
HRESULT Cluster::ParseTimecodeOnly(CElementNode* node) {
  if (!node) return E_POINTER;
  std::unique_ptr<CElementNode> child = node->GetFirstChild(0, true);
  if (!child) return S_FALSE;
  do {
    if (child->ID == 0xE7) {
      Timecode.Parse(child.get());
      break;
    }
  } while (child->Next(false));
  return S_OK;
}

HRESULT CueReference::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0x96: CueRefTime.Parse(c); break;
      case 0x97: CueRefCluster.Parse(c); break;
      case 0x535F: CueRefNumber.Parse(c); break;
      case 0xEB: CueRefCodecState.Parse(c); break;
    }
  });
}

HRESULT CueTrackPositions::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0xF7: CueTrack.Parse(c); break;
      // Relative to the start of the Segment's data, as seek positions are, so Segment::Pos has to
      // be added before seeking in the file.
      case 0xF1: CueClusterPosition.Parse(c); break;
      case 0x5378: CueBlockNumber.Parse(c); break;
      case 0xEA: CueCodecState.Parse(c); break;
      case 0xDB: CueReferences.ParseAppend(c); break;
    }
  });
}

HRESULT CuePoint::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      // Counted in timecode units, so it needs TimecodeToRefTime before it can be compared with
      // 100 ns times.
      case 0xB3: CueTime.Parse(c); break;
      // One cue time can hold positions for several tracks, so these are collected in a list.
      case 0xB7: CueTrackPositions.ParseAppend(c); break;
    }
  });
}

HRESULT ChapterDisplay::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0x85: ChapString.Parse(c); break;
      case 0x437C: ChapLanguage.Parse(c); break;
      case 0x437E: ChapCountry.Parse(c); break;
    }
  });
}

// Sets what an atom has when its element leaves these fields out: a random UID, not hidden,
// enabled. Parse runs later and overwrites the ones the file gives.
ChapterAtom::ChapterAtom() {
  ChapterUID.Set(uint64_t(rand()));
  ChapterFlagHidden.Set(0);
  ChapterFlagEnabled.Set(1);
}

// A nested atom, read unless the nesting is deeper than any real file's
// (a file of nested atoms would otherwise run the stack out).
static void AppendAtom(CElementList<ChapterAtom>& atoms, CElementNode* c, int depth) {
  if (depth > kMaxChapterDepth) return;
  // The nothrow form turns a failed allocation into a missing chapter, and the walk goes on.
  std::unique_ptr<ChapterAtom> atom(new (std::nothrow) ChapterAtom());
  if (!atom) return;
  // Has to be set before Parse, which passes depth + 1 to the nested atoms; the limit above
  // depends on that count.
  atom->depth = depth;
  // An atom whose parse fails is dropped together with the atoms nested in it, while S_FALSE
  // counts as success and keeps it.
  if (SUCCEEDED(atom->Parse(c))) atoms.push_back(std::move(atom));
}

HRESULT ChapterAtom::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0x73C4: ChapterUID.Parse(c); break;
      // Chapter times are in nanoseconds in Matroska, so TimecodeScale does not apply to them.
      case 0x91: ChapterTimeStart.Parse(c); break;
      case 0x92: ChapterTimeEnd.Parse(c); break;
      case 0x98: ChapterFlagHidden.Parse(c); break;
      case 0x4598: ChapterFlagEnabled.Parse(c); break;
      case 0x80: ChapterDisplays.ParseAppend(c); break;
      case 0xB6: AppendAtom(ChapterAtoms, c, depth + 1); break;
    }
  });
}

HRESULT EditionEntry::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    // Atoms directly in an edition start at depth 1, their children are at 2, and so on up to
    // kMaxChapterDepth.
    if (c->ID == 0xB6) AppendAtom(ChapterAtoms, c, 1);
  });
}

// Searches depth first: the atom itself, then each child with everything below it, in file order.
// When two atoms share a UID the first one met is returned, and null means that none matched. The
// depth limit kept while parsing also bounds this recursion.
ChapterAtom* ChapterAtom::LookupChapterAtom(uint64_t uid) {
  if (ChapterUID == uid) return this;
  for (auto& atom : ChapterAtoms)
    if (ChapterAtom* found = atom->LookupChapterAtom(uid)) return found;
  return nullptr;
}

HRESULT AttachedFile::Parse(CElementNode* node) {
  return ParseChildren(node, [this](CElementNode* c) {
    switch (uint32_t(c->ID)) {
      case 0x467E: FileDescription.Parse(c); break;
      case 0x466E: FileName.Parse(c); break;
      case 0x4660: FileMimeType.Parse(c); break;
      case 0x465C:
        // An attachment can be large, so its bytes stay in the file; the position and length are
        // enough to read them when they are wanted.
        FileDataPos = c->DataPos;
        FileDataLen = c->Length;
        break;
      case 0x46AE: FileUID.Parse(c); break;
    }
  });
}

}  // namespace MatroskaReader
