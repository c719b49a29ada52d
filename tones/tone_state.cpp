// The tone tables of the chosen card live here.
namespace tones {}
