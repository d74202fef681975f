/** The consumer application: reads the module of the artifact. */
module com.ostravik.consumer {
  requires com.Ostravik.Units;
}
