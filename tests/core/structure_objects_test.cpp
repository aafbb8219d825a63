// The object kinds and the object store: registry growth, common keys,
// freeing and its refusals, lookups, and the guards against cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

bool IsRegistered(const TPDFStructure& store, const TPDFObject* obj) {
  const auto& objects = store.Objects();
  return std::find(objects.begin(), objects.begin() + store.Count(), obj) != objects.begin() + store.Count();
}

}  // namespace

TEST(StructureStore, GrowsInStepsOfAThousandSpareSlots) {
  TPDFStructure store;
  EXPECT_EQ(store.Spare(), 0);
  EXPECT_TRUE(store.Objects().empty());
  store.NewNull();
  // On an empty store with 0 spare, the first add grows the registry to 1000 slots and uses one of
  // them.
  EXPECT_EQ(store.Spare(), 999);
  EXPECT_EQ(store.Objects().size(), 1000u);
  // The loop adds 900 more objects, so 901 are used and 1000 - 901 = 99 are spare, just under the
  // threshold the next add checks.
  for (int i = 1; i < 901; ++i) store.NewNull();
  EXPECT_EQ(store.Count(), 901);
  EXPECT_EQ(store.Spare(), 99);
  EXPECT_EQ(store.Objects().size(), 1000u);
  // Objects() also carries spare slots past the live entries, so only the first Count() slots are
  // searched; an object the store has freed is absent from that range.
  store.NewNull();  // fewer than 100 spare: lengthened to leave exactly 1000, then one used
  EXPECT_EQ(store.Objects().size(), 1901u);
  EXPECT_EQ(store.Spare(), 999);
  store.Reserve(500);  // enough spare already
  EXPECT_EQ(store.Objects().size(), 1901u);
  // Reserve lengthens only when spare is short. Here 902 used plus 2000 spare gives 2902 slots,
  // and Spare reports exactly the amount asked for.
  store.Reserve(2000);
  EXPECT_EQ(store.Spare(), 2000);
  EXPECT_EQ(store.Objects().size(), 902u + 2000u);
}

// Clear brings back the default number format and empties the registry, but the OnLookup handler
// set before it survives.
TEST(StructureStore, ClearResetsNumberFormatAndKeepsEvents) {
  TPDFStructure store;
  EXPECT_EQ(store.PrecisionPicture, "0.0000");
  EXPECT_EQ(store.Decimals, 4);
  int calls = 0;
  store.OnLookup = [&](TPDFIndRef*, int32_t, int32_t, TPDFObject*&) { ++calls; };
  store.Decimals = 8;
  store.PrecisionPicture = "0.00000000";
  store.NewDictionary();
  store.Clear();
  EXPECT_EQ(store.Decimals, 4);
  EXPECT_EQ(store.PrecisionPicture, "0.0000");
  EXPECT_EQ(store.Count(), 0);
  EXPECT_EQ(store.Spare(), 0);
  // A fresh reference made after Clear resolves through the handler kept across it, so the call
  // count reaches 1.
  store.NewIndRef(1, 0)->Resolve();
  EXPECT_EQ(calls, 1);
}

TEST(StructureStore, FactoriesRegisterChildrenBeforeContainersAndSetChangedAsDocumented) {
  TPDFStructure store;
  // Container factories register the children first: three numerics take slots 0 to 2, and the
  // array takes slot 3.
  TPDFArray* ints = store.NewIntegerArray({1, 2, 3});
  ASSERT_EQ(store.Count(), 4);
  EXPECT_EQ(store.Objects()[3], ints);
  EXPECT_EQ(ints->Count(), 3);
  EXPECT_EQ(static_cast<TPDFNumeric*>(ints->ItemAt(2))->Value(), 3);
  // The dictionary argument is built before the stream, so it takes slot 4 and the stream takes
  // slot 5.
  TPDFStream* stream = store.NewStreamWithDictionary("abc", store.NewDictionary());
  EXPECT_EQ(store.Objects()[5], stream);
  EXPECT_EQ(stream->Data(), "abc");
  EXPECT_EQ(stream->Dictionary()->Count(), 0);  // Length untouched
  EXPECT_EQ(stream->Attached(), nullptr);

  // Numerics, strings, names and the numeric-array factories start out Changed. Booleans,
  // references, nulls, dictionaries and streams start clear.
  EXPECT_TRUE(store.NewNumeric(1)->Changed());
  EXPECT_TRUE(store.NewString("x", false)->Changed());
  EXPECT_TRUE(store.NewName("x")->Changed());
  EXPECT_TRUE(ints->Changed());
  EXPECT_TRUE(store.NewDoubleArray({0.5})->Changed());
  EXPECT_FALSE(store.NewBoolean(true)->Changed());
  EXPECT_FALSE(store.NewIndRef(1, 0)->Changed());
  EXPECT_FALSE(store.NewNull()->Changed());
  EXPECT_FALSE(store.NewDictionary()->Changed());
  EXPECT_FALSE(stream->Changed());

  // The tags are collected in creation order and compared as one string. The string object is
  // built with the hex flag set, which IsHex later reports as 1.
  const char tags[] = {store.NewNull()->KindTag(), store.NewBoolean(false)->KindTag(),
                       store.NewNumeric(0)->KindTag(), store.NewString("", true)->KindTag(),
                       store.NewName("")->KindTag(), store.NewArray()->KindTag(),
                       store.NewDictionary()->KindTag(), stream->KindTag(), store.NewIndRef(0, 0)->KindTag()};
  EXPECT_EQ(std::string(tags, sizeof tags), "0BnsNADSI");
  EXPECT_EQ(store.NewString("", true)->IsHex(), 1);
}

TEST(StructureStore, SetIndirectKeepsTheObjectsOwnNumbersApartFromAReferencesTarget) {
  TPDFStructure store;
  TPDFIndRef* ref = store.NewIndRef(7, 2);
  EXPECT_FALSE(ref->IsIndirect());
  // SetIndirect gives the reference object its own number pair (12, 1) and flags it indirect,
  // while the target pair (7, 2) stays as it was.
  ref->SetIndirect(12, 1);
  EXPECT_TRUE(ref->IsIndirect());
  EXPECT_EQ(ref->ObjectNumber(), 12);
  EXPECT_EQ(ref->Generation(), 1);
  EXPECT_EQ(ref->RefObjectNumber(), 7);
  EXPECT_EQ(ref->RefGeneration(), 2);
}

TEST(StructureCommonKeys, ListedKeysShareOneObjectPerStoreOthersGetNewOnes) {
  TPDFStructure store;
  TPDFDictionary* a = store.NewDictionary();
  TPDFDictionary* b = store.NewDictionary();
  // Both dictionaries get the very same Type key object, while the two Rotate keys are separate
  // objects that are both flagged common.
  a->SetValue("Type", store.NewName("Page"));
  b->SetValue("Type", store.NewName("Pages"));
  EXPECT_EQ(a->EntryAt(0).Key, b->EntryAt(0).Key);
  EXPECT_TRUE(a->EntryAt(0).Key->IsCommon());

  a->SetValue("Rotate", store.NewNumeric(90));
  b->SetValue("Rotate", store.NewNumeric(0));
  TPDFName* keyA = a->EntryAt(1).Key;
  TPDFName* keyB = b->EntryAt(1).Key;
  EXPECT_NE(keyA, keyB);
  EXPECT_TRUE(keyA->IsCommon());
  EXPECT_TRUE(keyB->IsCommon());

  // Common names are never freed, whoever asks.
  a->ExtractKey("Rotate");
  b->ExtractKey("Rotate");
  // Even after extraction has removed them from the dictionaries, each common name stays
  // registered when FreeObject is asked to free it.
  store.FreeObject(keyA);
  store.FreeObject(keyB);
  store.FreeObject(a->EntryAt(0).Key);
  EXPECT_TRUE(IsRegistered(store, keyA));
  EXPECT_TRUE(IsRegistered(store, keyB));
  EXPECT_TRUE(IsRegistered(store, a->EntryAt(0).Key));
}

TEST(StructureCommonKeys, MembershipIsBracketedTextAndTheOldestNameIsTakenOver) {
  // Only whole bracketed entries match, so the prefix "Media" and the empty text fail, while text
  // spanning two listed keys still matches.
  EXPECT_TRUE(TPDFStructure::IsCommonKey("MediaBox"));
  EXPECT_TRUE(TPDFStructure::IsCommonKey("OrvelPDF"));
  EXPECT_FALSE(TPDFStructure::IsCommonKey("Media"));
  EXPECT_FALSE(TPDFStructure::IsCommonKey(""));
  EXPECT_TRUE(TPDFStructure::IsCommonKey("Type][Subtype"));  // any bracketed run of the text

  TPDFStructure store;
  // When two names share the same text, FindName and GetCommonName both return the first one
  // created, and only that one is flagged common.
  TPDFName* older = store.NewName("Font");
  TPDFName* newer = store.NewName("Font");
  EXPECT_EQ(store.FindName("Font"), older);
  EXPECT_EQ(store.GetCommonName("Font"), older);
  EXPECT_TRUE(older->IsCommon());
  EXPECT_FALSE(newer->IsCommon());
  EXPECT_EQ(store.FindName("Nothing"), nullptr);

  // Renaming a name makes the store look again for the oldest one.
  TPDFName* oldest = store.NewName("x");
  store.Clear();
  oldest = store.NewName("x");
  // After Clear no Length name exists, so GetCommonName makes a new one after "x". Renaming "x" to
  // Length makes "x" the oldest name with that text, so the next lookup returns it.
  TPDFName* common = store.GetCommonName("Length");
  EXPECT_NE(common, oldest);
  oldest->SetValue("Length");
  EXPECT_EQ(store.GetCommonName("Length"), oldest);
}

TEST(StructureFreeing, RefusesWhileHeldAndFreesOnlyWhatWasAskedFor) {
  TPDFStructure store;
  TPDFDictionary* dict = store.NewDictionary();
  TPDFArray* array = store.NewArray();
  array->Add(dict);
  TPDFName* key = store.NewName("K");
  TPDFNumeric* number = store.NewNumeric(1);
  dict->SetPair(key, number);

  // Held by the array: nothing is freed.
  dict->Release();
  EXPECT_TRUE(IsRegistered(store, dict));
  EXPECT_TRUE(IsRegistered(store, key));
  EXPECT_TRUE(IsRegistered(store, number));
  EXPECT_TRUE(dict->Changed());

  // Unreferenced: the dictionary goes, and so do its children, which
  // nothing else holds.
  array->Delete(0);
  EXPECT_EQ(array->Count(), 0);
  EXPECT_TRUE(IsRegistered(store, dict));
  const int before = store.Count();
  // Nothing else holds the key and the number, so freeing the dictionary takes them too, and Count
  // drops by exactly 3.
  dict->Release();
  EXPECT_FALSE(IsRegistered(store, dict));
  EXPECT_FALSE(IsRegistered(store, key));
  EXPECT_FALSE(IsRegistered(store, number));
  EXPECT_EQ(store.Count(), before - 3);

  // Creation order survives a free; an unregistered object is ignored.
  const std::vector<TPDFObject*> order(store.Objects().begin(), store.Objects().begin() + store.Count());
  // The dictionary is already gone and nullptr was never registered, so both calls leave the
  // registry unchanged.
  store.FreeObject(dict);
  store.FreeObject(nullptr);
  EXPECT_EQ(std::vector<TPDFObject*>(store.Objects().begin(), store.Objects().begin() + store.Count()), order);
  EXPECT_EQ(order, (std::vector<TPDFObject*>{array}));
}

TEST(StructureFreeing, RemoveKeyUnlinksAndLeavesTheValueToBeFreedLater) {
  TPDFStructure store;
  TPDFDictionary* dict = store.NewDictionary();
  TPDFArray* array = store.NewIntegerArray({1, 2});
  dict->SetValue("Kids", array);
  TPDFName* key = dict->EntryAt(0).Key;
  dict->SetChanged(false);
  // RemoveKey takes the entry out and sets Changed, but frees neither the array value nor its key.
  dict->RemoveKey("Kids");
  EXPECT_EQ(dict->Count(), 0);
  EXPECT_TRUE(dict->Changed());
  EXPECT_TRUE(IsRegistered(store, array));
  EXPECT_TRUE(IsRegistered(store, key));
  store.FreeObject(array);
  EXPECT_FALSE(IsRegistered(store, array));

  dict->SetChanged(false);
  // Missing keys leave the dictionary untouched, so Changed stays false.
  dict->RemoveKey("Absent");
  dict->ExtractKey("Absent");
  EXPECT_FALSE(dict->Changed());
}

TEST(StructureFreeing, StreamReleaseTakesItsDictionaryAndSetDictionaryFreesTheOldOne) {
  TPDFStructure store;
  TPDFStream* stream = store.NewStreamWithDictionary("abc", store.NewDictionary());
  TPDFDictionary* first = stream->Dictionary();
  TPDFDictionary* second = store.NewDictionary();
  // Swapping in a new dictionary frees the first one at once and marks the stream Changed.
  stream->SetDictionary(second);
  EXPECT_FALSE(IsRegistered(store, first));
  EXPECT_EQ(stream->Dictionary(), second);
  EXPECT_TRUE(stream->Changed());
  // Releasing the stream frees the stream and its current dictionary together. Afterwards, a null
  // dictionary is still refused with EInvalidOperation.
  stream->Release();
  EXPECT_FALSE(IsRegistered(store, stream));
  EXPECT_FALSE(IsRegistered(store, second));
  EXPECT_THROW(stream->SetDictionary(nullptr), EInvalidOperation);
}

// Objects the store has let go of stay usable by whoever still holds them
// until a release point, and past it while a kept object points at them
// (the sanitizer build checks every access).
TEST(StructureFreeing, FreedObjectsStayValidForTheirHolders) {
  TPDFStructure store;
  TPDFDictionary* shared = store.NewDictionary();
  shared->SetValue("Length", store.NewNumeric(3));
  TPDFStream* one = store.NewStreamWithDictionary("abc", shared);
  TPDFStream* two = store.NewStreamWithDictionary("xyz", shared);
  TPDFArray* holder = store.NewArrayOf({one});
  // The stream survives because the array holds it, yet the shared dictionary is freed even though
  // stream two uses it. Both streams still read Length = 3 through it.
  one->Release();  // held by the array: the stream stays, its dictionary goes
  EXPECT_TRUE(IsRegistered(store, one));
  EXPECT_FALSE(IsRegistered(store, shared));
  EXPECT_EQ(two->Dictionary()->IntegerValue("Length", 0), 3);
  EXPECT_EQ(one->Dictionary()->IntegerValue("Length", 0), 3);
  std::string text;
  two->Dictionary()->WriteToString(text);
  EXPECT_EQ(holder->ItemAt(0), one);

  TPDFNumeric* outside = store.NewNumeric(5);
  // The loose number is unregistered but still reads 5 until the next release point.
  store.FreeObject(outside);
  EXPECT_FALSE(IsRegistered(store, outside));
  EXPECT_EQ(outside->AsInteger(), 5);

  // The release point gives back the number; the shared dictionary and its
  // Length stay while a registered stream uses it, and go with the last one.
  const size_t before = store.AllocatedCount();
  // Only the loose number is given back. The freed shared dictionary keeps its memory because
  // registered stream two still reaches it.
  store.ReleaseFreed();
  EXPECT_EQ(store.AllocatedCount(), before - 1);
  EXPECT_EQ(two->Dictionary()->IntegerValue("Length", 0), 3);
  holder->Release();  // the array, then the stream it held
  EXPECT_FALSE(IsRegistered(store, one));
  store.ReleaseFreed();
  EXPECT_EQ(two->Dictionary()->IntegerValue("Length", 0), 3);
  two->Release();
  // With the last stream gone, this release point gives back the shared dictionary and its value,
  // leaving only the common Length key.
  store.ReleaseFreed();
  // Only the common key Length is left.
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(store.AllocatedCount(), 1u);
}

// Loading and parsing a large array and freeing it gives the memory back at
// the release point: the store's count of the objects it holds returns to
// where it was, and a parse after that reuses nothing stale.
TEST(StructureFreeing, AReleasePointGivesBackWhatNothingPointsAt) {
  TPDFStructure store;
  TPDFDictionary* kept = store.NewDictionary();
  kept->SetValue("Kids", store.NewArray());
  // The baseline covers the kept dictionary, its Kids key and its empty array.
  const size_t baseline = store.AllocatedCount();
  for (int round = 0; round < 3; ++round) {
    std::string text = "[";
    // Each element is a dictionary holding one numeric and one string, so 50000 elements allocate
    // more than 150000 objects above the baseline.
    for (int i = 0; i < 50000; ++i) text += " << /N " + std::to_string(i) + " /S (x) >>";
    text += "]";
    TPDFObject* parsed = store.ParseText(text);
    ASSERT_EQ(parsed->KindTag(), 'A');
    EXPECT_GT(store.AllocatedCount(), baseline + 150000);
    // Releasing the array and then running a release point returns the allocated count exactly to
    // the baseline in every round. The kept dictionary shows that nothing from the parse leaked
    // into it.
    parsed->Release();
    store.ReleaseFreed();
    EXPECT_EQ(store.AllocatedCount(), baseline);
  }
  EXPECT_EQ(kept->IntegerValue("N", -1), -1);
  EXPECT_EQ(static_cast<TPDFArray*>(kept->FindValue("Kids", false))->Count(), 0);

  struct Case {
    const char* name;
    // Builds something, frees part of it and returns the objects that must
    // survive the release point with the number of objects given back.
    std::function<std::vector<TPDFObject*>(TPDFStructure&, size_t&)> run;
  } cases[] = {
      {"freed array taken again by a registered array",
       [](TPDFStructure& s, size_t& gone) -> std::vector<TPDFObject*> {
         // The released array is taken back by a new registered array, so its items stay reachable
         // and nothing is given back.
         TPDFArray* array = s.NewIntegerArray({1, 2});
         array->Release();
         TPDFArray* taker = s.NewArrayOf({array});
         gone = 0;  // the items stay with the array taken again
         return {taker, array, array->ItemAt(0), array->ItemAt(1)};
       }},
      {"freed indirect object and what it holds",
       [](TPDFStructure& s, size_t& gone) -> std::vector<TPDFObject*> {
         // The indirect dictionary is released and the loose number freed. Only the number counts
         // as given back, while the dictionary and its Count value must stay readable.
         TPDFDictionary* dict = s.NewDictionary();
         dict->SetValue("Count", s.NewNumeric(4));
         dict->SetIndirect(7, 0);
         TPDFNumeric* loose = s.NewNumeric(1);
         dict->Release();
         s.FreeObject(loose);
         gone = 1;
         return {dict, dict->FindValue("Count", false)};
       }},
      {"nested dictionaries freed from the top",
       [](TPDFStructure& s, size_t& gone) -> std::vector<TPDFObject*> {
         TPDFObject* parsed = s.ParseText("<< /A << /B [1 2 << /C (d) >>] >> /E 5 >>");
         parsed->Release();
         gone = 12;  // 3 dictionaries, 1 array, 3 numbers, 1 string, 4 keys
         return {};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFStructure s;
    size_t gone = 0;
    const std::vector<TPDFObject*> survivors = c.run(s, gone);
    // The count is taken just before ReleaseFreed so that only what the release point gives back
    // is measured. Writing each survivor afterwards touches its memory.
    const size_t held = s.AllocatedCount();
    s.ReleaseFreed();
    EXPECT_EQ(s.AllocatedCount(), held - gone);
    std::string text;
    for (TPDFObject* obj : survivors) obj->WriteToString(text);
  }
}

// Random building, freeing, releasing and taking back on one store, with
// release points in between: everything a registered object reaches stays
// readable after each release point (the sanitizer build checks every
// access), and release points do give memory back.
TEST(StructureFreeing, ReleasePointsNeverTakeWhatRegisteredObjectsReach) {
  // Six fixed seeds keep every run repeatable. Each seed drives 1500 random steps on a fresh
  // store.
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    TPDFStructure store;
    // Registered objects, and objects freed since the last release point
    // (usable until it: a container may take one back).
    std::vector<TPDFObject*> live, justFreed;
    // When freed objects exist, anyObject picks one of them one time in four, so containers can
    // take freed objects back. With no live objects it makes an untracked null.
    auto anyObject = [&]() -> TPDFObject* {
      if (!justFreed.empty() && pick(4) == 0) return justFreed[pick(justFreed.size())];
      return live.empty() ? store.NewNull() : live[pick(live.size())];
    };
    // prune moves every object the store no longer registers from live into justFreed, so later
    // steps mutate only registered objects.
    auto prune = [&] {
      std::vector<TPDFObject*> still;
      for (TPDFObject* obj : live) (obj->Registered() ? still : justFreed).push_back(obj);
      live.swap(still);
    };
    size_t given = 0;
    for (int step = 0; step < 1500; ++step) {
      // Branches 0 to 3 build objects, 4 and 5 free one, 6 mutates one, and 7 and 8 run a release
      // point, so about two steps in nine release.
      switch (pick(9)) {
        case 0:
          live.push_back(pick(2) ? static_cast<TPDFObject*>(store.NewNumeric(step)) : store.NewString("s", false));
          break;
        case 1: {
          std::vector<TPDFObject*> items;
          for (size_t n = pick(4); n > 0; --n) items.push_back(anyObject());
          live.push_back(store.NewArrayOf(items));
          break;
        }
        case 2: {
          TPDFDictionary* dict = store.NewDictionary();
          for (size_t n = pick(4); n > 0; --n) dict->SetValue("K" + std::to_string(pick(5)), anyObject());
          // One dictionary in eight is made indirect and numbered step + 1.
          if (pick(8) == 0) dict->SetIndirect(step + 1, 0);
          live.push_back(dict);
          break;
        }
        case 3: {
          TPDFObject* dict = anyObject();
          // A stream needs a dictionary, so a pick that is not one is replaced by a new empty
          // dictionary.
          if (dict->KindTag() != 'D') dict = store.NewDictionary();
          live.push_back(store.NewStreamWithDictionary("data", static_cast<TPDFDictionary*>(dict)));
          break;
        }
        case 4:
        case 5:
          if (!live.empty()) {
            TPDFObject* obj = live[pick(live.size())];
            try {
              // Either way of freeing may throw on an object that reaches itself, and the catch
              // lets the run go on.
              if (pick(2)) obj->Release(); else store.FreeObject(obj);
            } catch (const Exception&) {
              // a walk over an object that holds itself
            }
          }
          prune();
          break;
        case 6:
          if (!live.empty()) {
            TPDFObject* obj = live[pick(live.size())];
            if (obj->KindTag() == 'A') {
              auto* array = static_cast<TPDFArray*>(obj);
              if (pick(2)) array->Add(anyObject()); else array->Delete(0);
            } else if (obj->KindTag() == 'D') {
              auto* dict = static_cast<TPDFDictionary*>(obj);
              if (pick(3)) dict->SetValue("K" + std::to_string(pick(5)), anyObject()); else dict->Clear();
            } else if (obj->KindTag() == 'S') {
              TPDFObject* dict = anyObject();
              if (dict->KindTag() == 'D') static_cast<TPDFStream*>(obj)->SetDictionary(static_cast<TPDFDictionary*>(dict));
            }
          }
          prune();
          break;
        default: {
          const size_t before = store.AllocatedCount();
          // given adds up what each release point returns. justFreed is emptied because its
          // objects are not usable past this point, and each live object is written out to read
          // everything it reaches.
          store.ReleaseFreed();
          given += before - store.AllocatedCount();
          justFreed.clear();
          for (TPDFObject* obj : live) {
            std::string text;
            try {
              obj->WriteToString(text);
            } catch (const Exception&) {
            }
          }
          break;
        }
      }
    }
    // At least one release point must have returned memory, and every registered object must still
    // be allocated.
    EXPECT_GT(given, 0u);
    EXPECT_GE(store.AllocatedCount(), static_cast<size_t>(store.Count()));
  }
}

// Inside a release scope freed objects keep their memory (nested scopes
// included); the end of the outermost scope is the release point.
TEST(StructureFreeing, ReleaseScopesDeferTheReleasePoint) {
  TPDFStructure store;
  TPDFNumeric* number = nullptr;
  {
    TPDFReleaseScope outer(&store);
    {
      TPDFReleaseScope inner(&store);
      number = store.NewNumeric(3);
      store.FreeObject(number);
    }
    // The outer scope is still open, so the release point is deferred, and the freed number keeps
    // its memory and still reads 3.
    store.ReleaseFreed();
    EXPECT_EQ(store.AllocatedCount(), 1u);
    EXPECT_EQ(number->AsInteger(), 3);
  }
  // Closing the outermost scope runs the deferred release point.
  EXPECT_EQ(store.AllocatedCount(), 0u);
  // A scope built without a store is accepted.
  TPDFReleaseScope none(nullptr);
}

TEST(StructureNumeric, AsIntegerRoundsHalvesToEvenAndGivesZeroWhenItCannot) {
  struct Case { double in; int32_t out; };
  // Halves round to even (2.5 → 2, 3.5 → 4, -2.5 → -2). Results keep their low 32 bits, so 2^32 +
  // 5 gives 5 and 2^31 gives INT32_MIN. NaN, infinity, 1e30 and magnitudes of 2^63 or more give 0.
  const Case cases[] = {{2.5, 2},    {3.5, 4},    {-2.5, -2},  {1e30, 0},          {-1.4, -1},
                        {0.5, 0},    {1.5, 2},    {612, 612},  {4294967301.0, 5},  {2147483648.0, INT32_MIN},
                        {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 0},
                        {9223372036854775808.0, 0}, {-9223372036854775808.0, 0}};
  TPDFStructure store;
  for (const Case& c : cases) EXPECT_EQ(store.NewNumeric(c.in)->AsInteger(), c.out) << c.in;
}

TEST(StructureArray, SlotsGrowAndShrinkAtTheEnd) {
  TPDFStructure store;
  TPDFArray* array = store.NewArray();
  // An empty array counts as all-numeric, and ItemAt out of range returns nullptr.
  EXPECT_TRUE(array->IsAllNumeric());
  EXPECT_EQ(array->ItemAt(-1), nullptr);
  EXPECT_EQ(array->ItemAt(0), nullptr);
  // Reserve adds spare slots without setting Changed. Items() holds Count plus Spare slots, so
  // after two adds it holds 2 + 1 = 3.
  array->Reserve(3);
  EXPECT_FALSE(array->Changed());
  EXPECT_EQ(array->Spare(), 3);
  EXPECT_EQ(array->Count(), 0);
  TPDFNumeric* one = store.NewNumeric(1);
  TPDFNumeric* two = store.NewNumeric(2);
  TPDFNumeric* three = store.NewNumeric(3);
  array->Add(one);
  array->Add(two);
  EXPECT_EQ(array->Spare(), 1);
  EXPECT_EQ(array->Items().size(), 3u);
  array->Add(three);
  array->Add(store.NewName("n"));
  EXPECT_EQ(array->Spare(), 0);
  EXPECT_EQ(array->Count(), 4);
  EXPECT_EQ(array->ItemAt(4), nullptr);
  EXPECT_FALSE(array->IsAllNumeric());
  // Deleting the trailing name makes the array all-numeric again and frees one slot. Deleting at 0
  // shifts the rest down, so two moves to index 0.
  array->Delete(3);
  EXPECT_TRUE(array->IsAllNumeric());
  EXPECT_EQ(array->Spare(), 1);
  array->Delete(0);
  EXPECT_EQ(array->Count(), 2);
  EXPECT_EQ(array->ItemAt(0), two);
  EXPECT_EQ(array->Spare(), 2);
  // Indices outside 0 to Count - 1 are ignored by both Delete and ReplaceItem, so index 2 on a
  // two-item array changes nothing.
  array->Delete(5);
  array->Delete(-1);
  EXPECT_EQ(array->Count(), 2);
  array->ReplaceItem(1, one);
  EXPECT_EQ(array->ItemAt(1), one);
  array->ReplaceItem(2, three);
  EXPECT_EQ(array->Count(), 2);
  // The store is asked while the array still holds the item, so it refuses:
  // replaced and deleted items stay registered.
  EXPECT_TRUE(IsRegistered(store, three));
  EXPECT_TRUE(IsRegistered(store, one));
}

TEST(StructureDictionary, EntriesKeepInsertionOrderAndKeysAreUniqueByText) {
  TPDFStructure store;
  TPDFDictionary* dict = store.NewDictionary();
  dict->SetValue("Type", store.NewName("Page"));
  dict->SetValue("Count", store.NewNumeric(3));
  TPDFName* key = store.NewName("Type");
  TPDFName* pages = store.NewName("Pages");
  // The Type text already exists, so SetPair replaces that entry in place at index 0 with the new
  // key object and value, and the count stays 2.
  dict->SetPair(key, pages);
  ASSERT_EQ(dict->Count(), 2);
  EXPECT_EQ(dict->EntryAt(0).Key, key);
  EXPECT_EQ(dict->EntryAt(0).Value, pages);
  EXPECT_EQ(dict->TypeName(), "Pages");
  EXPECT_EQ(dict->IndexOfKey("Count"), 1);
  // Key matching is case-sensitive. IntegerValue returns the default both for a missing key and
  // for a non-numeric value.
  EXPECT_EQ(dict->IndexOfKey("count"), -1);
  EXPECT_EQ(dict->EntryAt(2).Key, nullptr);
  EXPECT_EQ(dict->EntryAt(-1).Value, nullptr);
  EXPECT_EQ(dict->IntegerValue("Count", -1), 3);
  EXPECT_EQ(dict->IntegerValue("Type", -1), -1);
  EXPECT_EQ(dict->IntegerValue("Missing", 7), 7);
  EXPECT_THROW(dict->SetPair(nullptr, pages), EInvalidOperation);

  dict->SetChanged(false);
  // Storing the dictionary in itself adds no entry, yet still marks it Changed.
  dict->SetValue("Self", dict);
  EXPECT_EQ(dict->Count(), 2);
  EXPECT_TRUE(dict->Changed());

  // Removing Type takes away the entry TypeName reads, so TypeName becomes empty.
  dict->ExtractKey("Type");
  EXPECT_EQ(dict->Count(), 1);
  EXPECT_EQ(dict->TypeName(), "");
  dict->Clear();
  EXPECT_EQ(dict->Count(), 0);
}

TEST(StructureDictionary, ResolvesReferencesThroughTheLookupEventOneLevelOnly) {
  TPDFStructure store;
  TPDFNumeric* target = store.NewNumeric(42);
  TPDFIndRef* chained = store.NewIndRef(2, 0);
  TPDFIndRef* ref = store.NewIndRef(1, 0);
  TPDFDictionary* dict = store.NewDictionary();
  dict->SetValue("Length", ref);
  dict->SetValue("Chain", chained);
  dict->SetValue("Name", store.NewIndRef(3, 0));
  // Without an OnLookup handler, resolving a reference yields nullptr.
  EXPECT_EQ(dict->FindValue("Length", true), nullptr);  // no handler
  EXPECT_EQ(ref->Resolve(), nullptr);

  std::vector<std::pair<int32_t, int32_t>> asked;
  // The handler receives the reference's target pair. It answers 1 with the number and 2 with
  // another reference, and leaves 3 unanswered.
  store.OnLookup = [&](TPDFIndRef* sender, int32_t number, int32_t generation, TPDFObject*& obj) {
    EXPECT_EQ(sender->RefObjectNumber(), number);
    asked.emplace_back(number, generation);
    if (number == 1) obj = target;
    if (number == 2) obj = ref;  // a reference to a reference
  };
  EXPECT_EQ(dict->FindValue("Length", true), target);
  EXPECT_EQ(dict->FindValue("Length", false), ref);
  EXPECT_EQ(dict->IntegerValue("Length", 0), 42);
  // Only one lookup is made, so the chain yields the inner reference, not the number behind it.
  EXPECT_EQ(dict->FindValue("Chain", true), ref);
  EXPECT_EQ(dict->FindValue("Name", true), nullptr);
  // Four lookups happen: Length is looked up twice (FindValue with resolve, then IntegerValue),
  // and Chain and Name once each. FindValue with false never asks.
  EXPECT_EQ(asked.size(), 4u);
}

TEST(StructureChanges, ContainersReportChangedChildrenAndRenumberReferences) {
  TPDFStructure store;
  TPDFIndRef* ref = store.NewIndRef(5, 0);
  TPDFNumeric* number = store.NewNumeric(1);
  TPDFArray* array = store.NewArrayOf({ref, number});
  TPDFDictionary* dict = store.NewDictionary();
  dict->SetValue("A", array);
  dict->SetValue("Missing", nullptr);
  TPDFStream* stream = store.NewStreamWithDictionary("", dict);
  // All own flags are cleared first, so any later IsChanged result must come from a child found by
  // walking down.
  for (TPDFObject* obj : std::vector<TPDFObject*>{ref, number, array, dict, stream}) obj->SetChanged(false);
  EXPECT_FALSE(dict->IsChanged());
  number->SetValue(2);
  EXPECT_TRUE(array->IsChanged());
  EXPECT_TRUE(dict->IsChanged());
  EXPECT_FALSE(stream->IsChanged());  // its own flag only

  number->SetChanged(false);
  // Offsetting from the stream walks through its dictionary and array and moves the target from 5
  // to 15. The containers on the way are marked Changed, but the reference itself is not.
  stream->OffsetObjectNumbers(10);
  EXPECT_EQ(ref->RefObjectNumber(), 15);
  EXPECT_FALSE(ref->Changed());
  EXPECT_TRUE(array->Changed());
  EXPECT_TRUE(dict->Changed());
  EXPECT_TRUE(stream->Changed());
  TPDFArray* empty = store.NewArray();
  // An empty array has nothing to renumber and stays unchanged. A target of INT32_MAX cannot take
  // the +1 and throws EIntOverflow.
  empty->OffsetObjectNumbers(1);
  EXPECT_FALSE(empty->Changed());
  TPDFIndRef* high = store.NewIndRef(INT32_MAX, 0);
  EXPECT_THROW(high->OffsetObjectNumbers(1), EIntOverflow);

  // References looks at the contents of the stream's dictionary, so it finds the array but not the
  // dictionary itself. Keys count as referenced, and an object does not reference itself.
  EXPECT_TRUE(stream->References(array));
  EXPECT_FALSE(stream->References(dict));
  EXPECT_TRUE(dict->References(dict->EntryAt(0).Key));
  EXPECT_FALSE(number->References(number));
}

// Code can build an object that contains itself; walks over it must end.
TEST(StructureCycles, WalksOverObjectsThatContainThemselvesEnd) {
  TPDFStructure store;
  TPDFDictionary* dict = store.NewDictionary();
  TPDFArray* array = store.NewArray();
  dict->SetValue("Loop", array);
  array->Add(dict);
  array->Add(store.NewIndRef(1, 0));
  // Objects() includes the empty spare slots, so nulls are skipped before clearing flags.
  for (TPDFObject* obj : store.Objects())
    if (obj) obj->SetChanged(false);
  // The dict-array loop does not stop IsChanged from ending. Offsetting from the dict renumbers
  // the reference once, so 1 becomes 2, not 3.
  EXPECT_FALSE(dict->IsChanged());
  EXPECT_FALSE(array->IsChanged());
  dict->OffsetObjectNumbers(1);
  EXPECT_EQ(static_cast<TPDFIndRef*>(array->ItemAt(1))->RefObjectNumber(), 2);
  std::string text;
  dict->WriteToString(text);
  EXPECT_EQ(text, "<<\n% bug \n>>\n");
  // The second expected string shows that WriteToString replaces the text rather than appending to
  // it.
  array->WriteToString(text);
  EXPECT_EQ(text, "[ <<\n% bug \n>>\n2 0 R ]");
  TPDFArray* self = store.NewArray();
  self->Add(self);
  // An array that directly holds itself makes writing throw EStackOverflow.
  EXPECT_THROW(self->WriteToString(text), EStackOverflow);
  // The dict and the array hold each other, so neither Release frees anything.
  dict->Release();
  array->Release();
  EXPECT_TRUE(IsRegistered(store, dict));
  EXPECT_TRUE(IsRegistered(store, array));
}

TEST(StructureCycles, NestingBuiltByCodeBeyondTheWalkLimitRaisesInsteadOfOverflowing) {
  TPDFStructure store;
  TPDFArray* outer = store.NewArray();
  TPDFArray* inner = outer;
  // The chain is built ten arrays deeper than PDFMaxWalkDepth.
  for (int i = 0; i < PDFMaxWalkDepth + 10; ++i) {
    TPDFArray* next = store.NewArray();
    inner->Add(next);
    inner = next;
  }
  for (TPDFObject* obj : store.Objects())
    if (obj) obj->SetChanged(false);
  // Walks from the top hit the depth limit and throw EStackOverflow instead of recursing further.
  EXPECT_THROW(outer->IsChanged(), EStackOverflow);
  std::string text;
  EXPECT_THROW(outer->WriteToString(text), EStackOverflow);
  // A walk that failed leaves nothing marked: walks from inside still work.
  inner->Add(store.NewNull());
  TPDFArray* middle = static_cast<TPDFArray*>(outer->ItemAt(0));
  // middle sits about half the limit down, so the walk from it to the new null at the bottom stays
  // within the limit and reports the change.
  for (int i = 0; i < PDFMaxWalkDepth / 2; ++i) middle = static_cast<TPDFArray*>(middle->ItemAt(0));
  EXPECT_TRUE(middle->IsChanged());
  inner->WriteToString(text);
  EXPECT_EQ(text, "[ null ]");
}

TEST(StructureRectangle, NormalisesCornersAndRejectsWhatIsNotFourNumbers) {
  TPDFStructure store;
  TPDFArray* box = store.NewIntegerArray({612, 792, 0, 0});
  // Corners come from the array's own numerics: 612, 792, 0, 0 give left 0, bottom 0, right 612
  // and top 792, with Right being item 0 itself.
  TPDFRectangle rect(box);
  ASSERT_EQ(rect.Source, box);
  EXPECT_EQ(rect.Left->Value(), 0);
  EXPECT_EQ(rect.Bottom->Value(), 0);
  EXPECT_EQ(rect.Right->Value(), 612);
  EXPECT_EQ(rect.Top->Value(), 792);
  EXPECT_EQ(rect.Right, box->ItemAt(0));  // the array's own objects
  EXPECT_EQ(rect.Width(), 612);
  EXPECT_EQ(rect.Height(), 792);
  EXPECT_EQ(static_cast<TPDFNumeric*>(box->ItemAt(0))->Value(), 612);  // the array is not changed

  TPDFArray* mixed = store.NewIntegerArray({0, 0, 612});
  mixed->Add(store.NewName("x"));
  // Three numbers, a non-numeric fourth item, or no array at all leave Source null, and such a
  // rectangle has width 0.
  EXPECT_EQ(TPDFRectangle(store.NewIntegerArray({0, 0, 612})).Source, nullptr);
  EXPECT_EQ(TPDFRectangle(mixed).Source, nullptr);
  EXPECT_EQ(TPDFRectangle(nullptr).Source, nullptr);
  EXPECT_EQ(TPDFRectangle(nullptr).Width(), 0);
}

// Releasing a large parsed array asks the store once per item: each answer
// comes from the holders the containers count, not from a search of the
// whole store, and the registry stays in creation order.
TEST(StructureFreeing, ReleasingALargeArrayFreesEveryItemOnce) {
  TPDFStructure store;
  std::string text = "[";
  // The 200000 numbers plus the array itself are the 200001 objects expected to leave.
  for (int i = 0; i < 200000; ++i) text += " " + std::to_string(i);
  text += "]";
  TPDFObject* parsed = store.ParseText(text);
  ASSERT_EQ(parsed->KindTag(), 'A');
  TPDFName* before = store.NewName("Before");
  TPDFNumeric* shared = store.NewNumeric(7);
  TPDFArray* holder = store.NewArrayOf({shared});
  // shared joins the parsed array while another array also holds it, so releasing the parsed array
  // must leave it registered.
  static_cast<TPDFArray*>(parsed)->Add(shared);
  const int32_t count = store.Count();
  parsed->Release();
  // The items and the array leave; the number another array holds stays.
  EXPECT_EQ(store.Count(), count - 200001);
  EXPECT_TRUE(IsRegistered(store, shared));
  EXPECT_EQ(holder->ItemAt(0), shared);
  EXPECT_EQ(store.FindName("Before"), before);
  const auto& objects = store.Objects();
  // The registry stays compact after the mass release: slots minus spare equals count.
  EXPECT_EQ(objects.size() - static_cast<size_t>(store.Spare()), static_cast<size_t>(store.Count()));
  // Once its last holder goes, shared is freed along with it.
  holder->Release();
  EXPECT_FALSE(IsRegistered(store, shared));
}
