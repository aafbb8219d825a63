// The form field tree read through the fast reader's object lookup: kinds,
// inherited entries, widgets, rectangles, names, the entries a form
// dictionary gains, and trees that loop.
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryForm.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "TestSupport.h"
#include "smartaccess_test_files.h"

namespace {

// A reader over a file whose object i + 1 holds bodies[i]; object 1 is the
// form dictionary.
struct FormFile {
  // The stream is built inside a lambda so that it exists before the reader is constructed over
  // it; members are initialized in declaration order (file, reader, form), which makes the
  // reader's pointer to file valid.
  explicit FormFile(std::vector<std::string> bodies) : file([&] {
    smarttest::FileSpec spec;
    spec.bodies = std::move(bodies);
    return smarttest::Build(spec);
  }()), reader(&file) {
    // The lookup must be set before Load, which resolves every reference through it. The lambda
    // captures this, so a copied FormFile would still look objects up in the original's reader.
    form.OnFindObject = [this](TPDFIndRef* ref) { return reader.GetObject(ref->RefObjectNumber()); };
    // If object 1 is not a dictionary, Load is never called and the form keeps no fields.
    if (auto* dictionary = dynamic_cast<TPDFDictionary*>(reader.GetObject(1))) form.Load(dictionary);
  }
  // Linear search by the object number of each field's reference. It returns nullptr when no field
  // has that number or when a field's reference is not an indirect reference.
  TPDFField* Field(int32_t objectNumber) {
    for (auto& f : form.Fields)
      if (auto* ref = dynamic_cast<TPDFIndRef*>(f->FieldReference); ref && ref->RefObjectNumber() == objectNumber)
        return f.get();
    return nullptr;
  }
  TMemoryStream file;
  TSmartPDFReader reader;
  TPDFForm form;
};

// Object 1 is the form and object 2 the tested field; more entries become objects 3 on. kidsRead
// says whether the field's kids were read as fields of their own.
TEST(PDFForm, FieldKinds) {
  const struct {
    const char* name;
    std::string field;
    std::vector<std::string> more;  // objects 3 on
    int kind;
    bool kidsRead;
  } cases[] = {
      {"text", "<< /FT /Tx /T (a) >>", {}, 1, false},
      {"choice", "<< /FT /Ch >>", {}, 5, false},
      {"signature", "<< /FT /Sig >>", {}, 6, false},
      {"unknown type", "<< /FT /Xx >>", {}, 0, false},
      {"no type", "<< /T (a) >>", {}, 0, false},
      {"push button", "<< /FT /Btn /Ff 65536 >>", {}, 2, false},
      {"check box", "<< /FT /Btn /Ff 4096 >>", {}, 3, false},
      {"radio button, kids are widgets", "<< /FT /Btn /Ff 32768 /Kids [3 0 R 4 0 R] >>",
       {"<< /Subtype /Widget /Parent 2 0 R >>", "<< /Subtype /Widget /Parent 2 0 R >>"}, 4, false},
      {"check box with a push-button kid", "<< /FT /Btn /Kids [3 0 R] >>", {"<< /Ff 65536 /Parent 2 0 R >>"}, 2,
       true},
      {"check box with a radio kid", "<< /FT /Btn /Kids [3 0 R] >>", {"<< /Ff 32768 /Parent 2 0 R >>"}, 4, false},
      {"text with two kid widgets", "<< /FT /Tx /Kids [3 0 R 4 0 R] >>",
       {"<< /Subtype /Widget /Parent 2 0 R >>", "<< /Subtype /Widget /Parent 2 0 R >>"}, 7, true},
      {"inherited type", "<< /Kids [3 0 R] /T (p) >>", {"<< /Parent 2 0 R /Kids [4 0 R] >>",
       "<< /Parent 3 0 R /FT /Btn /Ff 65536 >>"}, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bodies = {"<< /Fields [2 0 R] >>", c.field};
    bodies.insert(bodies.end(), c.more.begin(), c.more.end());
    FormFile f(bodies);
    ASSERT_FALSE(f.form.Fields.empty());
    // The kinds are numbered as in the corpus test. 7 is reported by a field whose kids were read
    // as fields (the text with two widgets, or an inherited chain).
    EXPECT_EQ(f.form.Fields[0]->Kind(), c.kind);
    // A count above one means kids were read. Radio buttons and check boxes keep their kids as
    // widgets, so only the field itself is listed.
    EXPECT_EQ(f.form.Fields.size() > 1, c.kidsRead);
  }
  // An inherited push button three levels down.
  FormFile f({"<< /Fields [2 0 R] >>", "<< /FT /Btn /Ff 65536 /Kids [3 0 R] >>",
              "<< /Parent 2 0 R /Kids [4 0 R] /T (mid) >>", "<< /Parent 3 0 R /T (leaf) >>"});
  // Objects 2, 3 and 4 are all read, because a push button does not stop the descent into kids.
  ASSERT_EQ(f.form.Fields.size(), 3u);  // only check boxes and radio buttons stop the reading
  // A field loaded alone from a reference to object 4, sharing the form's lookup, shows that /FT
  // and /Ff are inherited through two parents: 65536 on object 2 makes it a push button.
  TPDFField deep(f.form.OnFindObject);
  deep.Load(f.reader.Store->NewIndRef(4, 0));
  EXPECT_EQ(deep.Kind(), 2);
  EXPECT_EQ(deep.PartialName, u"leaf");
}

TEST(PDFForm, TreeWidgetsRectanglesAndNames) {
  // Object 2's /Parent points at the empty object 9. The string in /Fields is not a reference and
  // adds no field.
  FormFile f({"<< /Fields [2 0 R 6 0 R (not a reference)] /DA (/Helv 0 Tf) >>",
              "<< /FT /Tx /T (parent) /Kids [3 0 R] /Parent 9 0 R >>",
              "<< /T <FEFF00E9004C> /Parent 2 0 R /Kids [4 0 R 5 0 R] >>",
              "<< /Subtype /Widget /Parent 3 0 R /Rect [200 700 100 650] >>",
              "<< /T (leaf) /Parent 3 0 R /Kids [7 0 R] /Rect [1 2 (x) 4] >>",
              "<< /FT /Tx /T (merged) /Subtype /Widget /Rect [10 20 110 40] >>",
              "<< /Subtype /Widget /Rect [0 0 5 5] >>", "(placeholder)", "<< >>"});
  // Six fields: 2, its kid 3, 3's kids 4 and 5, 5's widget kid 7, and 6.
  ASSERT_EQ(f.form.Fields.size(), 6u);
  TPDFField* parent = f.Field(2);
  TPDFField* middle = f.Field(3);
  TPDFField* leaf = f.Field(5);
  TPDFField* merged = f.Field(6);
  ASSERT_TRUE(parent && middle && leaf && merged);
  // Parents before kids, in reading order.
  EXPECT_EQ(f.form.Fields[0].get(), parent);
  EXPECT_EQ(f.form.Fields[1].get(), middle);
  // Field 6 comes last because the whole subtree under 2 (five fields) is read before the next
  // /Fields entry.
  EXPECT_EQ(f.form.Fields[5].get(), merged);
  EXPECT_EQ(middle->Parent, parent);
  EXPECT_EQ(leaf->Parent, middle);
  EXPECT_EQ(parent->Form, &f.form);
  // A top-level field loses its Parent entry; kids keep theirs.
  EXPECT_EQ(parent->FieldDictionary->IndexOfKey("Parent"), -1);
  EXPECT_GE(middle->FieldDictionary->IndexOfKey("Parent"), 0);
  // Kinds, inherited from the top.
  EXPECT_EQ(parent->Kind(), 7);
  EXPECT_EQ(middle->Kind(), 7);
  EXPECT_EQ(leaf->Kind(), 7);  // its one kid, a widget, is read as a field too
  EXPECT_EQ(f.Field(7)->Parent, leaf);
  EXPECT_EQ(merged->Kind(), 1);
  // Widgets: the only kid when it is one, else the field itself.
  EXPECT_FALSE(leaf->WidgetIsField);
  EXPECT_EQ(leaf->WidgetDictionary, f.reader.GetObject(7));
  EXPECT_TRUE(merged->WidgetIsField);
  EXPECT_EQ(merged->WidgetDictionary, merged->FieldDictionary);
  EXPECT_TRUE(middle->WidgetIsField);  // two kids
  // Rectangles.
  TPDFField* widgetAsField = f.Field(4);
  ASSERT_NE(widgetAsField, nullptr);
  // Rect [200 700 100 650] is normalized: left is the smaller x (100), width 200 - 100, height 700
  // - 650, top the larger y (700).
  EXPECT_EQ(widgetAsField->Left, 100);
  EXPECT_EQ(widgetAsField->Width, 100);
  EXPECT_EQ(widgetAsField->Height, 50);
  EXPECT_EQ(widgetAsField->Top, 700);
  // In [1 2 (x) 4] the string reads as 0, so left = min(1, 0) = 0, width 1, top = max(2, 4) = 4.
  EXPECT_EQ(leaf->Left, 0);  // (x) counts as 0
  EXPECT_EQ(leaf->Width, 1);
  EXPECT_EQ(leaf->Top, 4);
  // Partial names as PDF text strings.
  EXPECT_EQ(middle->PartialName, u"\u00e9L");
  EXPECT_EQ(merged->PartialName, u"merged");
  // A field without /T has an empty partial name rather than an inherited one.
  EXPECT_EQ(widgetAsField->PartialName, u"");
}

TEST(PDFForm, FormDictionaryGainsMissingEntries) {
  // A form dictionary holding only /DA gains an empty /Fields and /CO array and a /DR dictionary,
  // and form.DR points at that added dictionary.
  FormFile bare({"<< /DA (x) >>"});
  EXPECT_TRUE(bare.form.Fields.empty());
  for (const char* key : {"Fields", "CO"}) {
    auto* array = dynamic_cast<TPDFArray*>(bare.form.FormDictionary->FindValue(key, false));
    ASSERT_NE(array, nullptr) << key;
    EXPECT_EQ(array->Count(), 0);
  }
  ASSERT_NE(dynamic_cast<TPDFDictionary*>(bare.form.FormDictionary->FindValue("DR", false)), nullptr);
  EXPECT_EQ(bare.form.DR, bare.form.FormDictionary->FindValue("DR", false));

  // References are resolved and kept; values of another kind are left alone.
  FormFile refs({"<< /Fields 2 0 R /CO 3 0 R /DR 4 0 R >>", "[5 0 R]", "[5 0 R]", "<< /Font << >> >>",
                 "<< /FT /Ch >>"});
  EXPECT_EQ(refs.form.Fields.size(), 1u);
  EXPECT_EQ(refs.form.CO, refs.reader.GetObject(3));
  EXPECT_EQ(refs.form.DR, refs.reader.GetObject(4));
  // A number for /Fields, a string for /CO and an array for /DR are left in place: no fields are
  // read and CO and DR stay null.
  FormFile odd({"<< /Fields 7 /CO (x) /DR [1] >>"});
  EXPECT_TRUE(odd.form.Fields.empty());
  EXPECT_EQ(odd.form.CO, nullptr);
  EXPECT_EQ(odd.form.DR, nullptr);
}

TEST(PDFForm, LoopingTreesEnd) {
  const struct {
    const char* name;
    std::vector<std::string> bodies;
    size_t fields;
  } cases[] = {
      {"field among its own kids", {"<< /Fields [2 0 R] >>", "<< /FT /Tx /Kids [3 0 R] >>", "<< /Kids [2 0 R 3 0 R] >>"}, 2},
      {"field listed twice", {"<< /Fields [2 0 R 2 0 R] >>", "<< /FT /Ch >>"}, 1},
      {"parent chain that loops", {"<< /Fields [2 0 R] >>", "<< /Kids [3 0 R] >>", "<< /Parent 4 0 R /T (x) >>",
                                   "<< /Parent 3 0 R >>"}, 2},
      {"kids that are the form", {"<< /Fields [1 0 R] /Kids [1 0 R] >>"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormFile f(c.bodies);
    EXPECT_EQ(f.form.Fields.size(), c.fields);
    // Kind walks up the parent chain for inherited entries, so it is called on every field to show
    // that the walk ends on a looping tree.
    for (auto& field : f.form.Fields) field->Kind();
  }
  // A chain of fields deeper than the bound is cut there.
  std::vector<std::string> chain = {"<< /Fields [2 0 R] >>"};
  // Objects 2 to 399 each hold the next as their only kid, and object 400 is a text field. That
  // nests 399 levels, more than the bound.
  for (int i = 2; i < 400; ++i) chain.push_back("<< /Kids [" + std::to_string(i + 1) + " 0 R] >>");
  chain.push_back("<< /FT /Tx >>");
  FormFile deep(chain);
  EXPECT_EQ(deep.form.Fields.size(), static_cast<size_t>(PDFMaxFieldDepth));
}

}  // namespace
