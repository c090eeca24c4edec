#version 330 core
// Green characters falling in columns. Each column has its own speed and
// trail; the head is near white, the trail fades to dark green, and the
// characters under a trail keep changing.
uniform vec2 iResolution;
uniform float iTime;
uniform sampler2D uAtlas;   // 50 glyph cells in one row, mask in red
uniform float uCell;        // cell size in device pixels
uniform float uNumChars;    // 50.0
out vec4 fragColor;

float hash11(float n) { return fract(sin(n * 91.3458) * 47453.5453); }
float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

void main()
{
    vec2 px = vec2(gl_FragCoord.x, iResolution.y - gl_FragCoord.y);  // top-down
    vec2 cell = floor(px / uCell);
    vec2 local = fract(px / uCell);
    float rows = ceil(iResolution.y / uCell) + 2.0;

    float col = cell.x;
    float speed = mix(3.5, 12.0, hash11(col + 0.37));          // rows per second
    float trail = floor(mix(rows * 0.5, rows, hash11(col + 7.1)));
    float cycle = rows + trail;
    float head = mod(iTime * speed + hash11(col + 3.3) * cycle, cycle) - 0.0;
    float k = head - cell.y;                                    // rows above the head

    float level = 0.0;
    if (k >= 0.0 && k < trail)
        level = (k < 1.0) ? 1.0 : mix(0.25, 0.9, 1.0 - k / trail);

    // The character of this cell changes now and then.
    float epoch = floor(iTime * mix(1.0, 6.0, hash21(cell + 1.7)));
    float ch = floor(hash21(cell + vec2(epoch * 1.31, epoch * 0.71)) * uNumChars);
    vec2 uv = vec2((ch + local.x) / uNumChars, local.y);
    float mask = texture(uAtlas, uv).r;

    vec3 green = (k < 1.0) ? vec3(0.82, 1.0, 0.82) : vec3(0.15, 1.0, 0.25) * level;
    vec3 colour = green * mask * level;
    // A faint moving glow keeps every pixel changing, glyph or not.
    colour += vec3(0.0, 0.06, 0.02) * (0.5 + 0.5 * sin(iTime * 0.9 + px.y * 0.004 + col * 0.05));
    fragColor = vec4(colour, 1.0);
}
